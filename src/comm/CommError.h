#pragma once
// The serial-port component's errors: a code, and a message in the language of the locale.

#include "vcl/System.h"

#include <QStringList>

enum TCommErrorCode {
    ceOutOfMemory = 1,
    ceReadBuffer = 2,
    ceWriteBuffer = 3,
    ceOpen = 4,
    ceCommMask = 5,
    ceBufferSize = 6,
    ceGetParams = 7,
    ceSetParams = 8,
    ceReadEvent = 9,
    ceWriteEvent = 10,
    ceReadThread = 11,
    ceWriteThread = 12,
    ceCloseReadThread = 13,
    ceCloseWriteThread = 14,
};
constexpr int kCommErrorCodeCount = ceCloseWriteThread;

constexpr int kLocaleSimplifiedChinese = 2052;
constexpr int kLocaleTraditionalChinese = 1028;
constexpr int kLocaleEnglish = 1033;

// The locale identifier of the process's message locale: the first of LC_ALL, LC_MESSAGES and
// LANG that is set decides; zh_CN is Simplified, zh_TW Traditional, anything else English.
int MessageLocaleId();

// The message of an error: the prefix with the port name when there is one, then the text of
// the code, or the fallback for a code without a text.
String CommErrorMessage(int code, const String& portName, int localeId);

// The causes of a refused open, for the error's details.
enum class OpenRefusal {
    HeldBy,                 // %1 the program, %2 its process id
    AnotherProgram,         // the program, when /proc does not name it
    NotALockFile,           // %1 what stands in the lock's place
    CannotMakeLock,         // %1 the lock file, %2 the system's reason
    CannotRemoveStaleLock,  // %1 the lock file, %2 the system's reason
    LockBeingReplaced,      // %1 the lock file
    PermissionDenied,       // %1 the device
    JoinTheGroup,           // %1 the device, %2 the group whose members may open it
    NoSuchDevice,           // %1 the device
    NotASerialPort,         // %1 the device
    NotAnAddress,           // %1 the Ports entry: tcp:// or rfc2217:// without a host and port
    NoSuchHost,             // %1 the host
    ConnectionRefused,      // %1 host:port
    NoRoute,                // %1 host:port
    NoAnswer,               // %1 host:port, within the deadline
    CannotConnect,          // %1 host:port, %2 the system's reason
    NoRfc2217,              // %1 host:port: refuses COM-PORT-OPTION
    SettingsNotConfirmed,   // %1 host:port
    NoRs485Mode,            // %1 the device
    CannotOpen,             // %1 the device, %2 the system's reason
    StillClosing,           // a thread of the last close of this program has it yet
    HeldElsewhere,          // by another's flock or TIOCEXCL: a program that cannot be named
    ServerTakesNothing,     // %1 host:port: the cause of a line dropped
};
constexpr int kOpenRefusalCount = int(OpenRefusal::ServerTakesNothing) + 1;

// The line in the language of `localeId`, with `args` in place of %1, %2.
String RefusalLine(OpenRefusal what, const QStringList& args = {}, int localeId = MessageLocaleId());

class EComm32Error : public Exception {
public:
    // The message is put together now, in the locale in force now. `cause` says why, such as who
    // holds the port: the error's details.
    EComm32Error(int code, const String& portName, const String& cause = String())
        : Exception(CommErrorMessage(code, portName, MessageLocaleId()), cause), code_(code)
    {
    }
    int Code() const noexcept { return code_; }

private:
    int code_;
};
