/*
 * Converts between integers and text, reads the system's clocks, and answers questions about
 * paths, the locale and processes. The parsing is done once, in TryStrToInt, and StrToInt turns
 * its false into an exception. GetTickCount is likewise derived from MonotonicMicros. The
 * functions keep no state of their own, though ExecutablePath looks at the shared test hooks
 * before it asks the system.
 */
#include "vcl/System.h"

#include "vcl/TestHooks.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace {

// The value of one ASCII digit in the given base (10 or 16), or -1.
int DigitValue(QChar c, int base) noexcept
{
    const char16_t u = c.unicode();
    int d = -1;
    if (u >= u'0' && u <= u'9')
        d = u - u'0';
    else if (u >= u'a' && u <= u'f')
        d = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        d = u - u'A' + 10;
    // A letter outside the base is refused here: "a" gives 10, which base 10 turns into -1.
    return d < base ? d : -1;
}

}  // namespace

bool TryStrToInt(const String& text, int& value) noexcept
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ') ++i;

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    // Catches empty text, blanks alone, a lone sign and a bare prefix such as "0x"; `value` is
    // left untouched on every false return.
    if (i >= n) return false;  // no digits at all

    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(text[i], hex ? 16 : 10);
        if (d < 0) return false;
        // Checking the limit after each digit keeps the 64-bit sum from overflowing, however long
        // the text is.
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(d);
        // Leading zeros are harmless; the value itself must fit.
        if (hex && magnitude > 0xFFFFFFFFull) return false;
        // One more than the largest int is let through here, since "-2147483648" is valid; the
        // sign decides after the loop.
        if (!hex && magnitude > 2147483648ull) return false;
    }

    if (hex) {
        // A full 32-bit hexadecimal value is two's complement; "-" negates modulo 2^32.
        std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
        // "$FFFFFFFF" gives -1, and so does "-$1"; unsigned arithmetic makes the wrap well
        // defined.
        if (negative) bits = 0u - bits;
        value = static_cast<int>(static_cast<std::int32_t>(bits));
        return true;
    }
    if (!negative && magnitude > 2147483647ull) return false;
    const std::int64_t v = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    value = static_cast<int>(v);
    return true;
}

int StrToInt(const String& text)
{
    int value = 0;
    if (!TryStrToInt(text, value)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

String IntToStr(std::int64_t value)
{
    return QString::number(value);
}

String IntToHex(std::int64_t value, int digits)
{
    std::uint64_t bits = static_cast<std::uint64_t>(value);
    // Without the mask -1 would show sixteen digits instead of FFFFFFFF; values below INT32_MIN
    // keep all 64 bits.
    if (value < 0 && value >= INT32_MIN) bits &= 0xFFFFFFFFull;
    return QString::number(bits, 16).toUpper().rightJustified(digits, u'0');
}

String ExtractFilePath(const String& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    return slash < 0 ? String() : fileName.left(slash + 1);
}

String ExecutablePath()
{
    if (!Hooks().executablePath.isEmpty()) return Hooks().executablePath;
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

std::uint32_t GetTickCount() noexcept
{
    return static_cast<std::uint32_t>(MonotonicMicros() / 1000u);
}

std::uint64_t MonotonicMicros() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1000000u + std::uint64_t(t.tv_nsec) / 1000u;
}

std::int64_t WallMicros() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1000000 + std::int64_t(t.tv_nsec) / 1000;
}

String MessageLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset, so the next one is tried; the cut drops
        // encoding and modifier, "de_DE@euro" giving "de_DE".
        if (value && *value) return QString::fromLatin1(value, qsizetype(std::strcspn(value, ".@")));
    }
    return {};
}

bool ProcessAlive(std::int64_t pid) noexcept
{
    // Zero and negative ids address process groups in kill, so they must not reach it.
    if (pid <= 0 || pid > 0x7FFFFFFF) return false;
    // Signal 0 only checks; EPERM means the process exists but belongs to someone else.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool AllDigits(const QByteArray& text, int maxLength) noexcept
{
    bool digits = !text.isEmpty() && text.size() <= maxLength;
    for (const char c : text) digits = digits && c >= '0' && c <= '9';
    return digits;
}

void MakePrivateFolders(const String& folder)
{
    String path;
    for (const String& part : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        // Parents come first, "/a" before "/a/b"; the result is ignored, so a folder already there
        // keeps its mode.
        mkdir(QFile::encodeName(path).constData(), 0700);
    }
}
