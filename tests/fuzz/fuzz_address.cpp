// A Ports entry as a network address: any text parses or is refused without harm, and what
// parses names a host and a port from 1 to 65535.
#include "comm/NetworkLine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString entry = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& text : {entry, QStringLiteral("tcp://") + entry, QStringLiteral("rfc2217://") + entry}) {
        NetworkAddress address;
        const bool parsed = ParseNetworkAddress(text, address);
        if (parsed && !IsNetworkPort(text)) std::abort();
        if (!parsed) continue;
        if (address.host.isEmpty() || address.port < 1 || address.port > 65535) std::abort();
        if (address.Shown().isEmpty()) std::abort();
    }
    return 0;
}
