#pragma once
// One backend per kind of line: a local terminal, raw RTU over TCP, RFC 2217. Each knows how it
// opens, how it is looked for again after a loss, and what it can do; BackendFor picks the kind
// from the port's entry, and nothing else asks which kind a port has.

#include "comm/LineSettings.h"
#include "comm/PendingLine.h"
#include "comm/PortOptions.h"
#include "comm/ReturnWatch.h"
#include "comm/TerminalLine.h"
#include "vcl/System.h"

#include <functional>
#include <memory>

struct CommLink;
class QObject;

// What an open is asked to do.
struct OpenRequest {
    String portName;  // for the errors: COM9
    String device;    // the port's entry: a path, or a tcp:// or rfc2217:// address
    PortOptions options;
    LineSettings line;
};

// What an open found: the device, to know it again should it go, and what its driver kept of
// the options.
struct OpenedLine {
    OpenedDevice device;
    DriverKept kept;
};

class LineBackend {
public:
    virtual ~LineBackend() = default;
    // Whether the line is a device of this machine: it takes a lock file, is looked for among
    // other programs' open files, and is looked at to be listed.
    virtual bool LocalDevice() const { return false; }
    // Whether the line carries the driver's options: RS-485 mode, low latency, DTR and RTS.
    virtual bool DriverOptions() const { return false; }
    // Starts an open into `link` (its lock, for a terminal); raises EComm32Error for what fails
    // at once. `holderScans` counts the looks for another program that holds the device.
    virtual std::unique_ptr<PendingLine> Open(const OpenRequest& request, CommLink& link, OpenedLine& opened,
                                              int& holderScans) const = 0;
    // Looks for the line to come back after it was lost, and calls `tryAgain` whenever an open
    // may take it again. The owner stops it.
    virtual ReturnWatch* WatchForReturn(QObject* owner, const OpenedDevice& opened,
                                        std::function<void()> tryAgain) const = 0;
};

// Why a terminal would not open, for an error's details: the advice for a reason the user can
// act on (a group to join, a device that is not there), the system's words for any other.
String WhyNotOpened(const String& device, int error);

// The backend of a port's entry: tcp:// and rfc2217:// (any case) name network lines, anything
// else a local terminal.
const LineBackend& BackendFor(const String& device);
