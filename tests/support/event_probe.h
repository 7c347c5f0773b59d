#pragma once
// What the event loop delivers beneath a call: a call that runs no loop of its own delivers
// nothing while it runs.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

// Counts what the event loop delivers while `inside` is set (its wake-ups, and every event but
// the notes an object gets as children are made, which are sent at once), and the paints of
// `window`'s widgets.
class EventProbe : public QObject {
public:
    explicit EventProbe(const QWidget* window = nullptr) : window_(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] {
            if (inside) ++beneath;
        });
    }
    ~EventProbe() override { QCoreApplication::instance()->removeEventFilter(this); }
    EventProbe(const EventProbe&) = delete;
    EventProbe& operator=(const EventProbe&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (inside && type != QEvent::ChildAdded && type != QEvent::ChildRemoved && type != QEvent::ChildPolished)
            ++beneath;
        if (window_ && type == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_)
            ++paints;
        return false;
    }
    // The events delivered during `call`.
    template <class Call> int Beneath(Call&& call)
    {
        const int before = beneath;
        inside = true;
        call();
        inside = false;
        return beneath - before;
    }

    bool inside = false;
    int beneath = 0;
    int paints = 0;

private:
    const QWidget* window_;
};
