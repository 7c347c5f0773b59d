#pragma once
// A USB serial adapter as sysfs tells of it, behind its tty.

#include "comm/CommSeams.h"
#include "vcl/System.h"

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

// The first line of a sysfs attribute, trimmed; empty where it cannot be read.
QString SysfsLine(const QString& path);
// The folder of the USB device a tty belongs to (given the tty's sysfs folder), or an empty
// string.
QString UsbDeviceFolder(const QString& ttyFolder);
