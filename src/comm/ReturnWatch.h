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

// What an open opened.
struct OpenedDevice {
    String path;
    UsbIdentity identity;  // under a built-in kernel name only: a Ports path is known by its name
    dev_t fileSystem = 0;
    ino_t node = 0;
    timespec changed{};
};

// Whether a device stands at the path that is not the node that went (its file not yet let go),
// and, under a kernel name, the same adapter: another one may have taken the name.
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
