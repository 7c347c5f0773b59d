#pragma once
// Windows-style port names on Linux: "COMn" maps to a device, first match wins:
//   1. an entry COMn=<device path>, COMn=tcp://HOST:PORT or COMn=rfc2217://HOST:PORT in the
//      section Ports of the settings file, which the window reads and hands over as a value;
//   2. COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31,
//      COM97-128 /dev/ttyAMA0-31.

#include "comm/CommSeams.h"
#include "comm/PortsSection.h"
#include "vcl/System.h"

#include <ctime>
#include <vector>

struct PortEntry {
    int number;
    String name;              // "COM33"
    String device;            // "/dev/ttyUSB0"
    String description = {};  // what the system knows of it: "FT232R USB UART · FTDI · A12345 · 16 ms"
};

// The device of a port name, or an empty string when the name maps to none. With `mapped`,
// whether it comes from the user's Ports section rather than from the built-in names.
String DeviceOfPort(const String& name, const PortMapping& ports, bool* mapped = nullptr);

// Every real port, sorted by number: those whose device exists, less the ttyS nodes that have no
// UART behind them, and every mapped network port; a mapped device is shown resolved behind its
// links. USB and ACM ports carry
// their product, maker and serial number from sysfs.
std::vector<PortEntry> ListPorts(const PortMapping& ports, const SystemRoots& roots = Seams().roots);

// The folders a port list is made from: those of the mapped paths, of the devices they led to,
// and the devices' own folder. The list can change only once one of them has (an entry made,
// removed or replaced changes its folder's times), so one look at each tells, however many
// ports are mapped.
class PortFolders {
public:
    // Before the list is made.
    void Take(const PortMapping& ports, const SystemRoots& roots = Seams().roots);
    // After: the folders of the devices the links led to.
    void Add(const std::vector<PortEntry>& listed);
    bool Changed() const;

private:
    void Stamp(const QString& folder);
    struct Stamp_ {
        QByteArray folder;
        bool there;
        timespec modified, changed;
    };
    std::vector<Stamp_> stamps_;
    timespec takenAt_{};
};

// The text the settings dialog shows for a port: "COM33 (/dev/ttyUSB0) FT232R USB UART · FTDI".
String PortChoiceText(const PortEntry& port);

// What the settings dialog offers: the listed ports, or the bare names COM1 to COM4 (without a
// device) when there are none.
std::vector<PortEntry> PortChoices(std::vector<PortEntry> listed);
