#pragma once
// The one wait of the tests: a condition polled until it holds or its deadline passes, with the
// event loop run between looks (a port learns of a lost line there, a window paints there).

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents();
            // What a closed dialog or a finished object left for deletion goes, as after a
            // return to the loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    return true;
}
