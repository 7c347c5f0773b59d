#pragma once
// Windows-style port names on Linux: "COMn" maps to a device, first match wins:
//   1. an entry COMn=<device path>, COMn=tcp://HOST:PORT or COMn=rfc2217://HOST:PORT in the
//      section Ports of the settings file, which the window reads and hands over as a value;
//   2. COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31,
//      COM97-128 /dev/ttyAMA0-31.

#include "comm/CommSeams.h"
#include "comm/PortOptions.h"
#include "vcl/System.h"

#include <QStringList>
#include <map>
#include <optional>
#include <vector>

class IniText;

// The user's Ports section: port number to device, as written, the first entry of a number
// winning; and the options of the ports that have any.
struct PortMapping : std::map<int, String> {
    using std::map<int, String>::map;
    std::map<int, PortOptions> options;
    // The options of port `n`, the defaults where it has none.
    PortOptions OptionsOf(int n) const
    {
        const auto it = options.find(n);
        return it == options.end() ? PortOptions() : it->second;
    }
};
// The options of each port number that has any, from a Ports section's text. Option names match
// in any case. A line whose value is not valid is left out, and `ignored` gets a line saying so
// (English, for stderr); so is RTS on a port in RS-485 mode, whose RTS the kernel drives.
std::map<int, PortOptions> PortOptionsOf(const IniText& settings, QStringList* ignored = nullptr);
// A number as an option line takes it: plain decimal, from min to max; none for anything else.
std::optional<int> OptionNumber(const QString& text, int min, int max);
// Makes the option lines of port `port` say `wanted`, and changes nothing else: a line that says
// it already stays as written, one no longer needed goes, and a new one stands behind the port's
// last line (its device's or an option's). An option at its default gets no new line.
void SetPortOptions(IniText& settings, int port, const PortOptions& wanted);
// The Ports section of a settings file's text; the option lines left out go to `ignored`.
PortMapping PortMappingOf(const IniText& settings, QStringList* ignored = nullptr);

struct PortEntry {
    int number;
    String name;              // "COM33"
    String device;            // "/dev/ttyUSB0"
    String description = {};  // what the system knows of it: "FT232R USB UART · FTDI · A12345 · 16 ms"
};

// The port number of a name "COMn" (any case), or 0 when it is not such a name.
int PortNumberOf(const String& name);

// The device of a port name, or an empty string when the name maps to none. With `mapped`,
// whether it comes from the user's Ports section rather than from the built-in names.
String DeviceOfPort(const String& name, const PortMapping& ports, bool* mapped = nullptr);

// Every real port, sorted by number: those whose device exists, less the ttyS nodes that have no
// UART behind them, and every mapped network port; a mapped device is shown resolved behind its
// links. USB and ACM ports carry
// their product, maker and serial number from sysfs.
std::vector<PortEntry> ListPorts(const PortMapping& ports, const SystemRoots& roots = Seams().roots);

// What tells one USB adapter from another behind a tty ("ttyUSB0"): vendor, product and serial
// number as sysfs has them. All empty for a tty that is not there or that is no USB adapter.
struct UsbIdentity {
    String vendor, product, serial;
    bool Empty() const { return vendor.isEmpty() && product.isEmpty() && serial.isEmpty(); }
    bool operator==(const UsbIdentity& o) const
    {
        return vendor == o.vendor && product == o.product && serial == o.serial;
    }
};
UsbIdentity UsbIdentityOf(const String& ttyName, const SystemRoots& roots = Seams().roots);

// The text the settings dialog shows for a port: "COM33 (/dev/ttyUSB0) FT232R USB UART · FTDI".
String PortChoiceText(const PortEntry& port);

// What the settings dialog offers: the listed ports, or the bare names COM1 to COM4 (without a
// device) when there are none.
std::vector<PortEntry> PortChoices(std::vector<PortEntry> listed);
