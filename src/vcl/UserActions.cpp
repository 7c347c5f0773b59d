#include "vcl/UserActions.h"

#include "vcl/Forms.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace {

qint64 NowMs()
{
    return QDeadlineTimer::current().deadline();
}

}  // namespace

TUserActions& UserActions()
{
    static TUserActions actions;
    return actions;
}

void TUserActions::Hold(bool hold, int maxWaitMs)
{
    holding_ = hold;
    maxWaitMs_ = maxWaitMs;
    if (!hold) RunWaiting(true);
}

void TUserActions::Run(std::function<void()> action)
{
    if (!MustWait()) {
        action();
        return;
    }
    waiting_.push_back({std::move(action), NowMs() + maxWaitMs_});
    ArmDeadline();
}

void TUserActions::RunWaiting(bool all)
{
    if (running_) return;  // the action running now came first; the loop below goes on after it
    running_ = true;
    while (!waiting_.empty() && (all ? !holding_ : waiting_.front().deadline <= NowMs())) {
        std::function<void()> action = std::move(waiting_.front().action);
        waiting_.pop_front();
        Dispatch(action);
    }
    running_ = false;
    ArmDeadline();
}

void TUserActions::ArmDeadline()
{
    if (waiting_.empty()) {
        if (deadline_) deadline_->stop();
        return;
    }
    if (!deadline_) {
        deadline_ = std::make_unique<QTimer>();
        deadline_->setSingleShot(true);
        deadline_->setTimerType(Qt::PreciseTimer);
        QObject::connect(deadline_.get(), &QTimer::timeout, [this] { RunWaiting(false); });
    }
    deadline_->start(int(std::max<qint64>(0, waiting_.front().deadline - NowMs())));
}
