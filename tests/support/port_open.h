#pragma once
// A port opened as the window opens it, and waited for: a network port's connection is made
// while the event loop runs, and its end comes from there.

#include "comm/CommPort.h"
#include "pty_pair.h"
#include "wait.h"

#include <chrono>
#include <optional>
#include <stdexcept>

// Opens `port` through StartOpen and runs the event loop until the open is over; raises what
// the open said, as SetActive raises it for a terminal.
inline void OpenAndWait(TCommPort& port, std::chrono::milliseconds deadline = std::chrono::seconds(5))
{
    bool over = false;
    std::optional<EComm32Error> failure;
    port.StartOpen([&](const EComm32Error* e) {
        over = true;
        if (e) failure = *e;
    });
    if (!WaitFor([&] { return over; }, deadline)) {
        port.SetActive(false);  // its end, should it come, finds nobody waiting
        throw std::runtime_error("the open did not end within the test's deadline");
    }
    if (failure) throw *failure;
}
