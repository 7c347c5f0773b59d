// The INI text: any content parses; writing one entry into it and reading it back gives the
// value, and every other line is kept byte for byte.
#include "vcl/IniFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte picks the section and key, the rest is the file.
    if (size < 1) return 0;
    static const char* const sections[] = {"Main", "01H", "Any", "Ports"};
    static const char* const keys[] = {"PortNo", "485Addr", "Value", "COM1"};
    const QString section = QLatin1String(sections[data[0] & 3]);
    const QString key = QLatin1String(keys[(data[0] >> 2) & 3]);
    const QByteArray content(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const IniText before(content);
    const int hadKey = before.FindKey(section, key);
    const bool hadSection = before.FindSection(section) >= 0;
    IniText after(content);
    after.Set(section, key, QStringLiteral(" value 值 "));
    const IniText reread(after.Content());
    const int at = reread.FindKey(section, key);
    if (at < 0 || reread.ValueAt(at) != QStringLiteral(" value 值 ")) std::abort();

    QList<QByteArray> kept = reread.Lines();
    if (hadKey >= 0) {
        if (at != hadKey) std::abort();
        kept.removeAt(at);
        QList<QByteArray> old = before.Lines();
        old.removeAt(hadKey);
        if (kept != old) std::abort();
        return 0;
    }
    kept.removeAt(at);
    if (!hadSection) kept.removeAt(at - 1);  // the new section's header
    if (kept != before.Lines()) std::abort();
    return 0;
}
