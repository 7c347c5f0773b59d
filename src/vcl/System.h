#pragma once
// The class library's strings, exceptions and conversion routines, on Qt's strings.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <string>

using String = QString;         // the class library's reference-counted text
using AnsiString = QByteArray;  // its 8-bit text

class TObject {
public:
    virtual ~TObject() = default;
};

class Exception : public std::exception {
public:
    explicit Exception(const String& message) : message_(message), utf8_(message.toStdString()) {}
    // `details`: what is known beyond the message (why the port was refused, the system's reason
    // for a failed write), for the box's details and stderr; the message stays as it is.
    Exception(const String& message, const String& details) : Exception(message) { details_ = details; }
    const String& Message() const noexcept { return message_; }
    const String& Details() const noexcept { return details_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    String message_;
    String details_;
    std::string utf8_;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal, or hexadecimal after "$", "x", "X", "0x" or "0X"; blanks before the number and one
// sign are allowed, nothing after it. Raises EConvertError for anything else.
int StrToInt(const String& text);

// The same rules without the exception: false where StrToInt would raise.
bool TryStrToInt(const String& text, int& value) noexcept;

String IntToStr(std::int64_t value);

// Upper-case hexadecimal, at least `digits` digits; a negative value shows its 32-bit
// two's complement, as the class library does for integers.
String IntToHex(std::int64_t value, int digits);

// The real path of the running executable.
String ExecutablePath();

// The language and territory of the process's message locale, "zh_CN" for "zh_CN.UTF-8": the
// first of LC_ALL, LC_MESSAGES and LANG that is set decides; empty when none is.
String MessageLocaleName();

// The monotonic clock in milliseconds, cut to 32 bits: it wraps like the system's tick counter.
// Safe on any thread.
std::uint32_t GetTickCount() noexcept;
// The same clock in microseconds, not cut: GetTickCount is this divided by 1000, cut to 32 bits.
std::uint64_t MonotonicMicros() noexcept;
// The system's wall clock, in microseconds since 1970.
std::int64_t WallMicros() noexcept;

// Whether a process of that id is running, ours to signal or not: what a lock file or a
// temporary file named after its writer needs to know of it.
bool ProcessAlive(std::int64_t pid) noexcept;

// Whether a name's part is a number of at most `maxLength` decimal digits, as a process id in a
// file name is.
bool AllDigits(const QByteArray& text, int maxLength = 10) noexcept;

// The folders of an absolute path that are missing, private to the user, as the base-directory
// rules ask; one that cannot be made is left to the write that needs it to say so.
void MakePrivateFolders(const String& folder);

// Everything up to and including the last path separator.
String ExtractFilePath(const String& fileName);

// Sets a flag for as long as it lives, however the scope ends: a call under way, told apart
// from one that its own doing starts again.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
};
