#pragma once
// What comm alone sees of a port: what its last open found, the device to know again should it
// go and what the driver kept of the options. Above comm, nothing includes this.

#include "comm/CommPort.h"
#include "comm/LineBackend.h"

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
