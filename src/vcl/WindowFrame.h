#pragma once
// Where a top-level window stands with the frame its window manager puts round it.

#include <QAbstractNativeEventFilter>
#include <QBasicTimer>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

// The frame round the window, as its window manager last said (_NET_FRAME_EXTENTS on X11):
// nullopt on other platforms, before it has said, or for extents no frame has.
std::optional<QMargins> FrameExtents(const QWidget& window);

// Asks the window manager, before the window is first shown, which frame it will put round it:
// its answer comes as the window's frame extents, told by a TFrameEvents. False where no window
// manager offers to tell.
bool RequestFrameExtents(const QWidget& window);

// Tells of each event of the display server that may frame or move a window: its frame extents
// set, and its configure, reparent and map. `changed` is called as the event comes in, before Qt
// handles it: it should only note it. Nothing comes on other platforms than X11.
class TFrameEvents : public QAbstractNativeEventFilter {
public:
    TFrameEvents(const QWidget& window, std::function<void()> changed);
    ~TFrameEvents() override;
    TFrameEvents(const TFrameEvents&) = delete;
    TFrameEvents& operator=(const TFrameEvents&) = delete;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t window_ = 0;
    std::uint32_t extents_ = 0;  // the atom of the frame extents
    std::function<void()> changed_;
};

// Where the window's client area is on the screen now, as the display server has it; nullopt
// where it does not tell.
std::optional<QPoint> ClientOnScreen(const QWidget& window);

// A window put with its whole frame in the middle of an area, kept there while the window
// manager frames it, unless someone else moves it. The window manager may frame the window
// late, tell its extents late, or answer a move with the place before it: Next is asked
// again and again with what the display server says, and says what to do.
class TFramePlacement {
public:
    enum class Step {
        Wait,  // not settled yet: ask again
        Move,  // Place again, for the frame known now
        Done,  // settled, or moved by someone else: the window is theirs from now on
    };

    // Where the client goes so that the frame `extents` round a client of `size` stands with
    // its middle on `centre`.
    QPoint Place(QPoint centre, QSize size, QMargins extents);
    // Where the client goes so that the frame `extents` round it has its top left at `corner`.
    QPoint PlaceCorner(QPoint corner, QMargins extents);
    // The client's place now, and the frame as the window manager says it now.
    Step Next(QPoint client, std::optional<QMargins> extents);
    // The frame the last Place was for, or the one a Move is asked for.
    QMargins Extents() const { return extents_; }

    // Asks in a row with the client away from the last place before it is moved there again:
    // a move's answer may come that late.
    static constexpr int kOffAsks = 4;
    // Moves again when the window manager keeps the window elsewhere.
    static constexpr int kMovesAgain = 2;
    // Asks in a row at the last place, with the frame known, that settle it.
    static constexpr int kStillAsks = 10;

private:
    QMargins extents_;
    std::vector<QPoint> places_;  // every client place asked for, the last one last
    int off_ = 0;
    int movesAgain_ = 0;
    int still_ = 0;
};

// Where a window whose whole frame is `size`, at the most `minimum` where it must give way, stands
// beside `other` (a frame too) and wholly on `screen`: right of it, else below, left or above,
// in its full size where a side has the room, else shrunk to a side's room; where no side has
// room, on the side with the most, over part of `other`. Larger than the screen, it is cut to it.
QRect PlaceBeside(const QRect& other, QSize size, QSize minimum, const QRect& screen);

// A top-level window shown the first time with its whole frame where `corner` says, for the
// frame its window manager puts round it: asked for the frame's top left, given the frame's
// extents (none where no frame is told). Kept there while the window manager frames it, as
// TFramePlacement says; from the second show on, the window is where it was left.
class TFramedShow : public QObject {
public:
    TFramedShow(QWidget& window, std::function<QPoint(QMargins extents)> corner);
    ~TFramedShow() override;
    void Show();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void Put(QMargins extents);
    // The display server said something of the window's frame or place.
    void FrameChanged();
    // What the display server has now, once it has been quiet for a moment.
    void AskPlace();
    void EndFrameWatch();

    QWidget& window_;
    std::function<QPoint(QMargins)> corner_;
    bool shownOnce_ = false;
    bool firstShowDue_ = false;  // waiting for the frame before the first show
    TFramePlacement placement_;
    std::unique_ptr<TFrameEvents> frameEvents_;  // while the window manager frames the window
    QBasicTimer settle_;                         // the next look at the place, after an event
    QBasicTimer frameDeadline_;                  // shown without the frame, then the watch ends
    int asksSinceEvent_ = 0;
};
