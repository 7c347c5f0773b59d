#include "vcl/WindowFrame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* X11Connection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

template <class T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window)
{
    const XcbReply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

// The display's pixels to the window's: they differ when Qt scales.
int Logical(const QWidget& window, uint32_t pixels)
{
    return int(std::lround(double(pixels) / std::max(window.devicePixelRatioF(), 1e-3)));
}

std::optional<QMargins> ReadExtents(const QWidget& window, xcb_connection_t* connection, xcb_atom_t atom)
{
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, xcb_window_t(window.winId()), atom, XCB_ATOM_CARDINAL, 0, 4),
            nullptr),
        &std::free);
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The window manager's word, but a frame wider than the screen is no frame.
    constexpr uint32_t kWidest = 1024;
    if (std::any_of(value, value + 4, [](uint32_t side) { return side > kWidest; })) return std::nullopt;
    // left, right, top, bottom
    return QMargins(Logical(window, value[0]), Logical(window, value[2]), Logical(window, value[1]),
                    Logical(window, value[3]));
}

bool Supported(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t wanted)
{
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
                               nullptr),
        &std::free);
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

}  // namespace

std::optional<QMargins> FrameExtents(const QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window.windowHandle()) return std::nullopt;
    return ReadExtents(window, connection, Atom(connection, "_NET_FRAME_EXTENTS"));
}

bool RequestFrameExtents(const QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window.windowHandle()) return false;
    const auto id = xcb_window_t(window.winId());
    const xcb_window_t root = RootOf(connection, id);
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || request == XCB_ATOM_NONE || !Supported(connection, root, request)) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
}

TFrameEvents::TFrameEvents(const QWidget& window, std::function<void()> changed) : changed_(std::move(changed))
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window.windowHandle()) return;
    window_ = std::uint32_t(window.winId());
    extents_ = Atom(connection, "_NET_FRAME_EXTENTS");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TFrameEvents::~TFrameEvents()
{
    if (window_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TFrameEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    bool ours = false;
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        ours = e->window == window_ && e->atom == extents_;
        break;
    }
    case XCB_CONFIGURE_NOTIFY:
        ours = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == window_;
        break;
    case XCB_REPARENT_NOTIFY:
        ours = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == window_;
        break;
    case XCB_MAP_NOTIFY: ours = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == window_; break;
    default: break;
    }
    if (ours && changed_) changed_();
    return false;  // Qt handles it as ever
}

std::optional<QPoint> ClientOnScreen(const QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window.windowHandle()) return std::nullopt;
    const auto id = xcb_window_t(window.winId());
    const xcb_window_t root = RootOf(connection, id);
    if (root == XCB_WINDOW_NONE) return std::nullopt;
    const XcbReply<xcb_translate_coordinates_reply_t> reply(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr),
        &std::free);
    if (!reply) return std::nullopt;
    const double ratio = std::max(window.devicePixelRatioF(), 1e-3);
    return QPoint(int(std::lround(reply->dst_x / ratio)), int(std::lround(reply->dst_y / ratio)));
}

QPoint TFramePlacement::Place(QPoint centre, QSize size, QMargins extents)
{
    const QSize frame = size.grownBy(extents);
    return PlaceCorner(centre - QPoint(frame.width() / 2, frame.height() / 2), extents);
}

QPoint TFramePlacement::PlaceCorner(QPoint corner, QMargins extents)
{
    extents_ = extents;
    const QPoint place = corner + QPoint(extents.left(), extents.top());
    places_.push_back(place);
    off_ = 0;
    still_ = 0;
    return place;
}

TFramePlacement::Step TFramePlacement::Next(QPoint client, std::optional<QMargins> extents)
{
    // Anywhere but a place asked for, someone else has put it.
    if (std::find(places_.begin(), places_.end(), client) == places_.end()) return Step::Done;
    if (extents && *extents != extents_) {
        extents_ = *extents;
        return Step::Move;
    }
    if (client != places_.back()) {
        still_ = 0;
        if (++off_ < kOffAsks || movesAgain_ >= kMovesAgain) return Step::Wait;
        ++movesAgain_;
        return Step::Move;
    }
    off_ = 0;
    if (extents && ++still_ >= kStillAsks) return Step::Done;
    return Step::Wait;
}

QRect PlaceBeside(const QRect& other, QSize size, QSize minimum, const QRect& screen)
{
    size = size.boundedTo(screen.size());
    minimum = minimum.boundedTo(size);
    enum Side { Right, Below, Left, Above };
    // The room on each side, and whether it is a width or a height.
    const int room[] = {screen.right() - other.right(), screen.bottom() - other.bottom(), other.left() - screen.left(),
                        other.top() - screen.top()};
    auto across = [](int side) { return side == Right || side == Left; };
    auto needed = [&](int side, QSize s) { return across(side) ? s.width() : s.height(); };
    auto put = [&](int side, QSize s) {
        // Along the side, the window starts where `other` does, as far as the screen lets it.
        const int x = std::clamp(other.left(), screen.left(), screen.right() + 1 - s.width());
        const int y = std::clamp(other.top(), screen.top(), screen.bottom() + 1 - s.height());
        switch (side) {
        case Right: return QRect(QPoint(std::min(other.right() + 1, screen.right() + 1 - s.width()), y), s);
        case Below: return QRect(QPoint(x, std::min(other.bottom() + 1, screen.bottom() + 1 - s.height())), s);
        case Left: return QRect(QPoint(std::max(other.left() - s.width(), screen.left()), y), s);
        default: return QRect(QPoint(x, std::max(other.top() - s.height(), screen.top())), s);
        }
    };
    for (int side = Right; side <= Above; ++side)
        if (room[side] >= needed(side, size)) return put(side, size);
    for (int side = Right; side <= Above; ++side) {
        if (room[side] < needed(side, minimum)) continue;
        QSize shrunk = size;
        if (across(side))
            shrunk.setWidth(room[side]);
        else
            shrunk.setHeight(room[side]);
        return put(side, shrunk);
    }
    // The side whose room holds the largest part of the window.
    int best = Right;
    for (int side = Below; side <= Above; ++side)
        if (double(room[side]) / needed(side, size) > double(room[best]) / needed(best, size)) best = side;
    return put(best, size);
}

namespace {

// How long the window waits to be shown for a window manager to tell its frame.
constexpr int kFrameWaitMs = 250;
// How long the display server's events are watched for the window manager's moves.
constexpr int kFrameWatchMs = 10000;
// A look at the window's place, this long after the display server's last event for it.
constexpr int kSettleAfterMs = 50;
// Looks with no new event before the watch waits for one: enough for the placement to see a
// window manager that answered a move with the place before it, and to settle.
constexpr int kAsksPerEvent = TFramePlacement::kStillAsks + TFramePlacement::kOffAsks;

}  // namespace

TFramedShow::TFramedShow(QWidget& window, std::function<QPoint(QMargins extents)> corner)
    : window_(window), corner_(std::move(corner))
{
}

TFramedShow::~TFramedShow() = default;

void TFramedShow::Show()
{
    // Asked again while the first show waits for the frame: that show is still to come.
    if (firstShowDue_) return;
    if (!shownOnce_) {
        shownOnce_ = true;
        window_.winId();  // the native window first: the window manager is asked about its frame
        // A window manager frames the window once it is shown, and may say so late: what the
        // display server has is looked at after each of its events, never on a clock alone.
        frameEvents_ = std::make_unique<TFrameEvents>(window_, [this] { FrameChanged(); });
        // A window manager that tells its frame before the window is shown lets it be put once,
        // with no move after it is on the screen: shown when it has told, or without at the
        // deadline.
        if (RequestFrameExtents(window_)) {
            firstShowDue_ = true;
            frameDeadline_.start(kFrameWaitMs, this);
            return;
        }
        Put(QMargins());
        frameDeadline_.start(kFrameWatchMs, this);
    }
    window_.show();
}

void TFramedShow::Put(QMargins extents)
{
    // move() takes the frame's place, by the frame Qt knows: the client's place, less that.
    window_.move(placement_.PlaceCorner(corner_(extents), extents) - (window_.geometry().topLeft() - window_.pos()));
}

void TFramedShow::FrameChanged()
{
    asksSinceEvent_ = 0;
    // Looked at from the event loop, once the display server is quiet; before the first show,
    // at once.
    settle_.start(window_.isVisible() ? kSettleAfterMs : 0, this);
}

void TFramedShow::AskPlace()
{
    settle_.stop();
    if (!window_.isVisible()) {
        // Hidden by the user since: it stays so.
        if (!firstShowDue_) return;
        if (const std::optional<QMargins> frame = FrameExtents(window_)) {
            Put(*frame);
            frameDeadline_.start(kFrameWatchMs, this);
            firstShowDue_ = false;
            window_.show();
        }
        return;
    }
    switch (placement_.Next(ClientOnScreen(window_).value_or(window_.geometry().topLeft()), FrameExtents(window_))) {
    case TFramePlacement::Step::Wait:
        if (++asksSinceEvent_ < kAsksPerEvent) settle_.start(kSettleAfterMs, this);
        break;
    case TFramePlacement::Step::Move:
        Put(placement_.Extents());
        settle_.start(kSettleAfterMs, this);
        break;
    case TFramePlacement::Step::Done: EndFrameWatch(); break;
    }
}

void TFramedShow::EndFrameWatch()
{
    settle_.stop();
    frameDeadline_.stop();
    frameEvents_.reset();
}

void TFramedShow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == settle_.timerId()) return AskPlace();
    if (event->timerId() != frameDeadline_.timerId()) return QObject::timerEvent(event);
    if (!firstShowDue_) return EndFrameWatch();
    // No frame told in time: put as if it had none, and watched as it is framed.
    Put(QMargins());
    frameDeadline_.start(kFrameWatchMs, this);
    firstShowDue_ = false;
    window_.show();
}
