#pragma once
// What comm alone sees of a port: what its last open found, the device to know again should it
// go and what the driver kept of the options. Above comm, nothing includes this.

#include "comm/CommPort.h"
#include "comm/LineBackend.h"

#include <cstdint>
#include <memory>

struct TCommPort::Internals {
    OpenedLine opened;  // by the last open
    static const Internals& Of(const TCommPort& port) { return *port.in_; }
};

// What the driver kept of the port's options at the last open of a terminal (a delay it
// clamped, low latency it cannot do); nothing asked of a network port.
inline const DriverKept& KeptOf(const TCommPort& port)
{
    return TCommPort::Internals::Of(port).opened.kept;
}

// An open under way, until its line is ready or has failed.
struct TCommPort::PendingOpen {
    const LineBackend* backend = nullptr;
    std::unique_ptr<PendingLine> pending;
    std::shared_ptr<CommLink> link;
    OpenedLine opened;
    PortOptions options;
    LineSettings line;  // what the line was asked for
    OpenDone done;
};

// How long one character takes on the line, in nanoseconds.
inline std::uint64_t CharacterNs(const LineSettings& line)
{
    if (line.baud <= 0) return 0;
    return std::uint64_t(BitsPerCharacter(line.dataBits, line.parity, line.stopBits) * 1e9 / line.baud);
}

// Whether this program itself has the device yet, through a close that did not finish: then
// nobody else is to blame.
bool StillClosing(const String& device);
