// StrToInt: never a crash, and every text it accepts read the same by a plain reference of the
// same rules; every text the reference accepts is accepted.
#include "vcl/System.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool Reference(const std::string& s, int& value)
{
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    bool hex = false;
    if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
        hex = true;
        i += 2;
    } else if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        i += 1;
    }
    std::string digits = s.substr(i);
    if (digits.empty()) return false;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.find_first_not_of(allowed) != std::string::npos) return false;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (hex) {
        if (digits.size() > 8) return false;
        std::uint32_t bits = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
        if (negative) bits = 0u - bits;
        value = static_cast<int>(bits);
        return true;
    }
    if (digits.size() > 10) return false;
    long long v = std::stoll(digits);
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Latin-1, so that every byte is one character and the reference sees the same text.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const QString text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    int got = 0, want = 0;
    const bool ok = TryStrToInt(text, got);
    const bool refOk = Reference(bytes, want);
    if (ok != refOk || (ok && got != want)) std::abort();
    if (!ok) {
        try {
            StrToInt(text);
            std::abort();
        } catch (const EConvertError&) {
        }
    }
    return 0;
}
