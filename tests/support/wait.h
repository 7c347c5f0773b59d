#pragma once
// The one wait of the tests: a condition polled until it holds or its deadline passes, with the
// event loop run between looks (a port learns of a lost line there, a window paints there).

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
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

// How long, in µs, runnable tasks of this machine have stood waiting for a CPU since it started
// (the kernel's pressure stall information); -1 where the kernel does not tell.
inline long long CpuStallMicros()
{
    QFile pressure(QStringLiteral("/proc/pressure/cpu"));
    if (!pressure.open(QIODevice::ReadOnly)) return -1;
    const QByteArray some = pressure.readLine();
    const qsizetype at = some.indexOf("total=");
    return at < 0 ? -1 : some.mid(at + 6).trimmed().toLongLong();
}

// A wait on another process (the slave program, a pseudo-terminal's other end), whose deadline is
// for a machine that lets it run. One that was busy meanwhile (its tasks stood waiting for a CPU
// a tenth of the wait or more) is told apart from a fault: the wait goes on once more, and says so.
inline bool WaitForOther(const std::function<bool()>& condition,
                         std::chrono::milliseconds deadline = std::chrono::seconds(5))
{
    const long long before = CpuStallMicros();
    if (WaitFor(condition, deadline)) return true;
    const long long stalled = before < 0 ? 0 : CpuStallMicros() - before;
    if (stalled * 10 < std::chrono::duration_cast<std::chrono::microseconds>(deadline).count()) return false;
    std::fprintf(stderr,
                 "the machine was busy (tasks waited %lld ms for a CPU in a wait of %lld ms): waiting once more\n",
                 stalled / 1000, static_cast<long long>(deadline.count()));
    return WaitFor(condition, deadline);
}
