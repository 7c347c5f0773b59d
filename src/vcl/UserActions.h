#pragma once
// The one gate of the user's actions: clicks (the mouse, Space, Enter), a dialog's OK and
// Cancel, closing a form. While its guard says so, an action waits; and once one waits, the
// user's later keys, clicks and wheel turns wait behind it, so that each action reads the fields
// as they stood when it came and later typing lands where it was meant to. What waits runs from
// the event loop, one after another in the order it came, as soon as the guard lets it. Painting,
// moving a window and the mouse's moves never wait, nor typing while nothing waits.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

// What the guard says of an action that comes now, in milliseconds from now.
struct TActionWait {
    int ms = 0;         // until it may run if nothing changes meanwhile; 0: it may run now
    int longestMs = 0;  // the most it waits, whatever comes meanwhile
};

// What the gate asks before an action may run.
class TActionGuard {
public:
    virtual ~TActionGuard() = default;
    // Shows what has ended of what the guard watches (a frame whose silence has passed), so that
    // an action about to be let go comes after it. It may raise a box, with a loop of its own.
    virtual void ShowWhatHasEnded() = 0;
    // What an action that came now would wait for; only asks.
    virtual TActionWait Wait() = 0;
};

// The rule for one action that waits: it runs once the guard lets it, and at the latest when
// the longest wait it was told as it first had to wait has passed, so that a frame that begins
// just then does not hold it again. Times are milliseconds of a monotonic clock.
class TActionDeadline {
public:
    // How long from `now` it must wait on, given what the guard says now; 0: it runs now.
    std::int64_t WaitOn(std::int64_t now, TActionWait told);
    // It came at `now`, when the guard said `told`.
    void Came(std::int64_t now, TActionWait told);
    // It comes of another one's input, and waits no longer than that one.
    void Within(const TActionDeadline& other);

private:
    std::int64_t deadline_ = -1;  // none until it has had to wait
};

class TUserActions {
public:
    TUserActions();
    ~TUserActions();

    // With no guard every action may run at once.
    void SetGuard(TActionGuard* guard) { guard_ = guard; }
    // Takes `guard` away if it is the one in place.
    void ClearGuard(const TActionGuard* guard);
    // The clock the gate reckons its deadlines by; none gives back the monotonic clock. For tests.
    void SetClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

    // Runs `action` now, or keeps it until it may run.
    void Run(std::function<void()> action);
    // Whether an action that came now would run at once.
    bool MayRunNow();
    // Keeps `action` without asking again: for a caller that has just been told it may not run.
    void Keep(std::function<void()> action);
    // What the guard says may have changed before the wait it told was over: what waits is
    // looked at again from the event loop.
    void Recheck();

    // The form that what waits was meant for has closed: none of it runs.
    void DropWaiting();
    // Actions and input that wait.
    int WaitingCount() const { return int(waiting_.size()); }

    // The application hands every event over here, with what delivers it. The user's input that
    // comes behind a waiting action is kept, and delivered in its turn: held as it reaches its
    // window, before Qt routes it, so that focus moves and keys go where they would have gone;
    // input sent to a widget directly is held at the widget.
    template <class Deliver> bool Route(QObject* receiver, QEvent* event, Deliver deliver)
    {
        if (HoldInput(receiver, event)) return true;
        if (!IsHeldInput(event) || !receiver->isWindowType()) return deliver();
        const Routing routing(routing_);
        return deliver();
    }

private:
    // An action, or a key or click of the user's that came behind one.
    struct Kept {
        std::uint64_t id;
        std::function<void()> action;
        std::unique_ptr<QEvent> input;
        QPointer<QObject> target;
        int level;  // the event loop it came in: a dialog that a released action runs has its own
        TActionDeadline deadline;
    };
    // An entry that the gate runs now, and where what comes of it goes.
    struct Running {
        int level;
        std::size_t next;  // where an action it gives rise to, and must wait, is kept
        bool letGo;        // an action the gate let go: what it does is not asked again
        TActionDeadline deadline;
    };
    // A window routing the user's input to its widgets, in the event loop running then: a dialog
    // that the input opens has a loop of its own, whose input is its own.
    class Routing {
    public:
        explicit Routing(std::vector<int>& levels);
        ~Routing() { levels_.pop_back(); }
        Routing(const Routing&) = delete;
        Routing& operator=(const Routing&) = delete;

    private:
        std::vector<int>& levels_;
    };
    // An entry the gate runs, for as long as it runs.
    class Runs {
    public:
        Runs(std::vector<Running>& running, Running entry) : running_(running) { running_.push_back(entry); }
        ~Runs() { running_.pop_back(); }
        Runs(const Runs&) = delete;
        Runs& operator=(const Runs&) = delete;

    private:
        std::vector<Running>& running_;
    };

    static bool IsHeldInput(const QEvent* event);
    bool Routed() const;
    std::int64_t Now() const;
    // What the guard says now; nothing to wait for without one. Remembered for the next Keep.
    // Where an action is about to be let go, what has ended is shown first.
    TActionWait Ask(bool lettingGo);
    bool InEntry() const;
    // The first entry that may run in the event loop running now: not one of an outer loop that
    // a running dialog holds up.
    int FirstEligible() const;
    int IndexOf(std::uint64_t id) const;
    Kept NewEntry();
    // Keeps a key, click or wheel turn that came behind a waiting action; false when it need not
    // wait.
    bool HoldInput(QObject* receiver, QEvent* event);
    // Runs what waits, in order, while the guard lets it.
    void Release();
    static QObject* ReplayTarget(const Kept& entry);
    void Arm(std::int64_t ms);

    TActionGuard* guard_ = nullptr;
    std::function<std::int64_t()> clock_;
    std::deque<Kept> waiting_;
    std::vector<Running> running_;
    std::uint64_t nextId_ = 0;
    std::vector<int> routing_;       // the loop levels of the windows routing input now
    TActionWait told_;               // the guard's last answer
    std::int64_t toldAt_ = 0;        // and when it gave it
    std::unique_ptr<QTimer> timer_;  // made once something waits, with the application running
};

// The one gate of the program.
TUserActions& UserActions();
