#include "vcl/UserActions.h"

#include "vcl/Events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

// How often entries held up behind a dialog look again whether the dialog has gone.
constexpr int kRecheckMs = 20;

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

}  // namespace

std::int64_t TActionDeadline::WaitOn(std::int64_t now, TActionWait told)
{
    if (deadline_ >= 0 && now >= deadline_) return 0;
    if (told.ms <= 0) return 0;
    if (deadline_ < 0) deadline_ = now + told.longestMs;
    if (now >= deadline_) return 0;
    return std::min<std::int64_t>(told.ms, deadline_ - now);
}

void TActionDeadline::Came(std::int64_t now, TActionWait told)
{
    if (deadline_ < 0 && told.ms > 0) deadline_ = now + told.longestMs;
}

void TActionDeadline::Within(const TActionDeadline& other)
{
    if (other.deadline_ >= 0 && (deadline_ < 0 || other.deadline_ < deadline_)) deadline_ = other.deadline_;
}

TUserActions& UserActions()
{
    static TUserActions actions;
    return actions;
}

TUserActions::TUserActions() = default;
TUserActions::~TUserActions() = default;

// The input that changes what an action would read or do. The mouse's moves only point, unless
// a button is down: then they select.
bool TUserActions::IsHeldInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::ContextMenu: return true;
    case QEvent::MouseMove: return static_cast<const QMouseEvent*>(event)->buttons() != Qt::NoButton;
    default: return false;
    }
}

TUserActions::Routing::Routing(std::vector<int>& levels) : levels_(levels)
{
    levels_.push_back(LoopLevel());
}

bool TUserActions::Routed() const
{
    return !routing_.empty() && routing_.back() == LoopLevel();
}

void TUserActions::ClearGuard(const TActionGuard* guard)
{
    if (guard_ == guard) guard_ = nullptr;
}

std::int64_t TUserActions::Now() const
{
    return clock_ ? clock_() : QDeadlineTimer::current().deadline();
}

TActionWait TUserActions::Ask(bool lettingGo)
{
    TActionWait told;
    if (guard_) {
        Dispatch([&] {
            if (lettingGo) guard_->ShowWhatHasEnded();
            told = guard_->Wait();
        });
    }
    told_ = told;
    toldAt_ = Now();
    return told;
}

bool TUserActions::InEntry() const
{
    return !running_.empty() && running_.back().level == LoopLevel();
}

int TUserActions::FirstEligible() const
{
    const int level = LoopLevel();
    for (std::size_t i = 0; i < waiting_.size(); ++i)
        if (waiting_[i].level >= level) return int(i);
    return -1;
}

int TUserActions::IndexOf(std::uint64_t id) const
{
    for (std::size_t i = 0; i < waiting_.size(); ++i)
        if (waiting_[i].id == id) return int(i);
    return -1;
}

TUserActions::Kept TUserActions::NewEntry()
{
    return {nextId_++, {}, nullptr, nullptr, LoopLevel(), {}};
}

bool TUserActions::MayRunNow()
{
    // Asked in any case: an action kept now starts its wait from this answer.
    const TActionWait told = Ask(true);
    if (InEntry()) {
        // What a released action does was let go with it; what a replayed key or click gives
        // rise to is next in line, and waits for the line as any action does.
        return running_.back().letGo || told.ms <= 0;
    }
    return FirstEligible() < 0 && told.ms <= 0;
}

void TUserActions::Run(std::function<void()> action)
{
    if (MayRunNow())
        Dispatch(action);
    else
        Keep(std::move(action));
}

void TUserActions::Keep(std::function<void()> action)
{
    Kept kept = NewEntry();
    kept.action = std::move(action);
    kept.deadline.Came(toldAt_, told_);
    if (InEntry()) {
        Running& running = running_.back();
        kept.deadline.Within(running.deadline);
        const std::size_t at = std::min(running.next++, waiting_.size());
        waiting_.insert(waiting_.begin() + std::ptrdiff_t(at), std::move(kept));
    } else {
        waiting_.push_back(std::move(kept));
    }
    Arm(0);
}

void TUserActions::Recheck()
{
    if (!waiting_.empty()) Arm(0);
}

void TUserActions::DropWaiting()
{
    waiting_.clear();
    if (timer_) timer_->stop();
}

bool TUserActions::HoldInput(QObject* receiver, QEvent* event)
{
    if (!IsHeldInput(event)) return false;
    // A window's own routing of input it was let through is let through too.
    if (!receiver->isWindowType() && (!receiver->isWidgetType() || Routed())) return false;
    if (InEntry() || FirstEligible() < 0) return false;
    const TActionWait told = Ask(false);    // input held behind an action: nothing is let go now
    if (FirstEligible() < 0) return false;  // what it waited behind went while the guard was asked
    Kept kept = NewEntry();
    kept.input.reset(event->clone());
    kept.target = receiver;
    kept.deadline.Came(toldAt_, told);
    waiting_.push_back(std::move(kept));
    event->accept();
    return true;
}

void TUserActions::Release()
{
    for (;;) {
        const int first = FirstEligible();
        if (first < 0) break;
        const std::uint64_t id = waiting_[std::size_t(first)].id;
        if (!waiting_[std::size_t(first)].input) {
            const TActionWait told = Ask(true);  // may show frames; an error box may run a loop of its own
            const int at = IndexOf(id);
            if (at < 0) continue;
            const std::int64_t wait = waiting_[std::size_t(at)].deadline.WaitOn(toldAt_, told);
            if (wait > 0) {
                Arm(wait);
                return;
            }
        }
        const int at = IndexOf(id);
        if (at < 0) continue;
        Kept entry = std::move(waiting_[std::size_t(at)]);
        waiting_.erase(waiting_.begin() + at);
        const Runs runs(running_, {LoopLevel(), std::size_t(at), !entry.input, entry.deadline});
        if (!entry.input) {
            Dispatch(entry.action);
        } else if (QObject* target = ReplayTarget(entry)) {
            // Sent, not posted: it goes now, in its turn. Qt no longer takes it for the window
            // system's own, which changes nothing the window's controls look at.
            QCoreApplication::sendEvent(target, entry.input.get());
        }
    }
    // What is left waits for a dialog of an outer loop to end.
    if (!waiting_.empty()) Arm(kRecheckMs);
}

QObject* TUserActions::ReplayTarget(const Kept& entry)
{
    // An input method's text goes where the focus is, as Qt itself sends it: a Tab or a click
    // replayed before it may have moved the focus.
    if (entry.input->type() == QEvent::InputMethod && QGuiApplication::focusObject())
        return QGuiApplication::focusObject();
    return entry.target;
}

void TUserActions::Arm(std::int64_t ms)
{
    if (!QCoreApplication::instance()) return;
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { Release(); });
    }
    timer_->start(int(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<int>::max())));
}
