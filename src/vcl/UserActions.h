#pragma once
// The user's actions (clicks, keys that press a button, closing a form) while the program has
// them wait: each one that comes then runs once they are let go, in the order they came, and at
// the latest its longest wait after it came. Painting and typing never wait.

#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class TUserActions {
public:
    // Actions that come from now on wait, for at most `maxWaitMs` each; with `hold` false the
    // waiting ones run now, in order.
    void Hold(bool hold, int maxWaitMs = 500);
    bool Holding() const { return holding_; }
    // True when an action that came now would have to wait.
    bool MustWait() const { return holding_ && !running_; }
    // Runs `action` now, or keeps it until it may run.
    void Run(std::function<void()> action);
    int WaitingCount() const { return int(waiting_.size()); }

private:
    // Runs the waiting actions from the oldest on, while they may run: all when let go, else
    // those whose longest wait is over.
    void RunWaiting(bool all);
    void ArmDeadline();

    struct Kept {
        std::function<void()> action;
        qint64 deadline;  // on the monotonic clock, in ms
    };
    bool holding_ = false;
    bool running_ = false;
    int maxWaitMs_ = 500;
    std::deque<Kept> waiting_;
    std::unique_ptr<QTimer> deadline_;  // made on first use, once the application runs
};

// The one gate of the program's window.
TUserActions& UserActions();
