#pragma once
// The watch for a device that went away while its port was open (a pulled USB adapter): what
// the open opened, to know it again, and a timer that looks for it until it is back.

#include "comm/UsbIdentity.h"
#include "vcl/System.h"

#include <QObject>
#include <ctime>
#include <functional>
#include <sys/types.h>

class QTimer;

// What an open opened, to know it again.
struct OpenedDevice {
    String path;
    UsbIdentity identity;  // the USB adapter behind the path, where it is one
    dev_t fileSystem = 0;
    ino_t node = 0;
    timespec changed{};
    dev_t number = 0;             // the device's own number (major and minor)
    bool pseudoTerminal = false;  // whose number, once its other side has gone, is the next one's
    String target;                // where the path led, when it is a link
};

// What is known again of the device open on `fd` at `path`.
OpenedDevice OpenedDeviceOf(int fd, const String& path);

// Whether the same device stands at the path again, and not the node that went (its file not yet
// let go): the same USB adapter (by its vendor, product and serial, under whatever kernel name),
// or else a device with the same number, reached as the link led at the open. A pseudo-terminal
// is never back: the number of one whose other side has gone is the next program's to have.
bool DeviceIsBack(const OpenedDevice& opened);

// Looks for the device every 250 ms, a stat of one path and a few small sysfs reads once something
// stands there, and calls `onBack` each time it finds it back; the owner stops it.
class ReturnWatch : public QObject {
public:
    ReturnWatch(QObject* owner, OpenedDevice opened, std::function<void()> onBack);
    // Calls `onTick` every `intervalMs` instead, which looks for itself.
    ReturnWatch(QObject* owner, int intervalMs, std::function<void()> onTick);
    // Stops looking; it goes once the event that called this is over.
    void Stop();

private:
    QTimer* timer_;
};
