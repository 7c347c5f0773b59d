// The command line: any arguments parse or are refused with a reason; what parses has a port
// from 1, a rate of the table, and no value that is an option unless given with "=".
#include "comm/CommPort.h"
#include "window/StartOptions.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The arguments are the input cut at its NUL bytes.
    QStringList args{QStringLiteral("vezizoreza")};
    args += QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QChar(u'\0'));
    StartOptions options;
    String error;
    if (!ParseStartOptions(args, options, error)) {
        if (error.isEmpty()) std::abort();
        return 0;
    }
    if (options.portNo && *options.portNo < 1) std::abort();
    if (options.baudIndex && (*options.baudIndex < 0 || *options.baudIndex >= kBaudRateCount)) std::abort();
    for (const String& value : {options.settingsFile, options.captureFile})
        if (value.startsWith(QLatin1String("--")) && !args.join(u'\n').contains(QLatin1Char('=') + value)) std::abort();
    return 0;
}
