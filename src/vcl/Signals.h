#pragma once
// The signals that end a session nobody watches: SIGTERM, SIGINT and SIGHUP (a logout, a
// shutdown, Ctrl-C, a closed terminal).

#include <functional>

// From now on each of them calls `onSignal` with its number, from the event loop, never from
// the signal handler. Once only, and only with an application that runs an event loop.
void WatchTerminationSignals(std::function<void(int signal)> onSignal);
