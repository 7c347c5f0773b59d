#pragma once
// What the program was started with: a settings file of its own, the port and rate for this run,
// an open once the window is up, a capture file, a poll, an address scan. Each is off unless given.

#include "vcl/System.h"
#include "window/PollPlan.h"
#include "window/ScanRunner.h"

#include <optional>

struct StartOptions {
    String settingsFile;  // empty: the usual one
    std::optional<int> portNo;
    std::optional<int> baudIndex;  // into BaudRates
    bool open = false;
    String captureFile;               // empty: none
    std::optional<PollPlan> poll;     // started once the window is up and the port open
    bool exitAfterPoll = false;       // a run nobody watches: ends with the poll's count
    std::optional<ScanRequest> scan;  // started once the window is up and the port open
    bool exitAfterScan = false;       // a run nobody watches: ends with the scan
    bool help = false;
    bool version = false;
};

// The options among `args` (the program's name first); any other argument is ignored. False,
// with the reason in `error`, for an option without its value or with a value it cannot take.
bool ParseStartOptions(const QStringList& args, StartOptions& options, String& error);

// The text of --help.
String StartOptionsHelp();

// The options of this run, which the window applies as it is made; none until set.
const StartOptions& TheStartOptions();
void SetStartOptions(const StartOptions& options);
