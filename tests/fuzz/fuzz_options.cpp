// A port's option lines in any Ports section: each value taken is within its range, every line
// left out says why, and storing what was read changes nothing read back.
#include "comm/PortsSection.h"
#include "vcl/IniFiles.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList ignored;
    const PortMapping map = PortMappingOf(IniText("[Ports]\n" + content), &ignored);
    for (const QString& line : ignored)
        if (!line.endsWith(QLatin1String("; the line is ignored"))) std::abort();
    IniText stored("[Ports]\n" + content);
    for (const auto& [port, o] : map.options) {
        if (port < 1) std::abort();
        if (o.rs485DelayBeforeMs < 0 || o.rs485DelayBeforeMs > 1000) std::abort();
        if (o.rs485DelayAfterMs < 0 || o.rs485DelayAfterMs > 1000) std::abort();
        if (o.silenceMs && (*o.silenceMs < 1 || *o.silenceMs > 10000)) std::abort();
        SetPortOptions(stored, port, o);
    }
    const PortMapping again = PortMappingOf(IniText(stored.Content()));
    for (const auto& [port, o] : map.options)
        if (!(again.OptionsOf(port) == o)) std::abort();
    return 0;
}
