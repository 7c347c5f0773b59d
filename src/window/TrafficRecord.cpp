#include "window/TrafficRecord.h"

#include "comm/ZuCommDevice.h"
#include "vcl/Dialogs.h"
#include "vcl/Events.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

namespace {

// How often frames sent are asked for their times while they leave: a frame takes a few
// milliseconds on the line.
constexpr int kCollectMs = 5;
// A reply still arriving at its deadline is looked at again this much later, if its end has not
// decided by then.
constexpr int kRecheckMs = 20;
// Frames that have waited this long for their times (a line held by flow control) are asked
// after less often.
constexpr std::uint64_t kSlowAfterUs = 1'000'000;
constexpr int kSlowCollectMs = 100;

}  // namespace

std::int64_t WallOffsetUs()
{
    return WallMicros() - std::int64_t(MonotonicMicros());
}

TrafficRecorder::TrafficRecorder(TZuCommDevice& port, std::function<bool()> frameArriving)
    : port_(port), frameArriving_(std::move(frameArriving))
{
    collect_.setInterval(kCollectMs);
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&collect_, &QTimer::timeout, [this] { Dispatch([this] { Collect(); }); });
    QObject::connect(&timeout_, &QTimer::timeout, [this] { Dispatch([this] { Expire(); }); });
    log_.OnRow = [this](std::size_t index) {
        if (capture_.IsOpen()) capture_.Write(log_.CsvRow(log_.Row(index)));
        if (OnRow) OnRow(index);
    };
}

TrafficRecorder::~TrafficRecorder() = default;

bool TrafficRecorder::StartCapture(const String& path)
{
    return capture_.Open(path);
}

void TrafficRecorder::Sent(const std::uint8_t* data, int count, std::uint64_t mark)
{
    if (count <= 0) return;
    ++handed_;
    pending_.push_back({port_.Opens(), mark, MonotonicMicros(), std::vector<std::uint8_t>(data, data + count)});
    Collect();
}

void TrafficRecorder::SetReplyTimeoutMs(std::uint32_t ms)
{
    if (probeTimeout_) {
        userTimeoutMs_ = std::clamp<std::uint32_t>(ms, 1, modbus::TrafficLog::kMaxReplyTimeoutMs);
        return;
    }
    log_.SetReplyTimeoutMs(ms);
    Arm();
}

void TrafficRecorder::SetProbeTimeoutMs(std::optional<std::uint32_t> ms)
{
    if (ms && !probeTimeout_) userTimeoutMs_ = log_.ReplyTimeoutMs();
    log_.SetReplyTimeoutMs(ms ? *ms : userTimeoutMs_);
    probeTimeout_ = ms;
    Arm();
}

void TrafficRecorder::Received(const std::uint8_t* data, int count, FrameTimes times)
{
    Collect(times.firstStamp);  // what went out before it comes first
    log_.AddReceived(data, count, times.firstStamp, times.lastStamp, WallOffsetUs());
    Arm();
}

namespace {

// 9600 8N1, as a line's settings are written.
QString LineText(const TCommPort& port)
{
    static const char parity[] = {'N', 'O', 'E', 'M', 'S'};
    static const char* const stops[] = {"1", "1.5", "2"};
    return QStringLiteral("%1 %2%3%4")
        .arg(port.BaudRate())
        .arg(port.DataBits())
        .arg(QLatin1Char(parity[std::clamp(int(port.Parity()), 0, 4)]))
        .arg(QLatin1String(stops[std::clamp(int(port.StopBits()), 0, 2)]));
}

}  // namespace

void TrafficRecorder::LineChanged(LineEvent event)
{
    Collect();
    // Frames cut by the line's own gaps are its own: another master's request among them is known.
    if (event == LineEvent::Opened || event == LineEvent::Back)
        log_.SetListening(port_.Options().framing != PortFraming::Ticks);
    const QString name = port_.PortName();
    retrying_ = event == LineEvent::Retrying ? name : QString();
    // A connection is told of as one: it drops and is made again, where a device goes and comes.
    const bool connection = port_.OverNetwork();
    QString text;
    switch (event) {
    case LineEvent::Opened:
        text = QStringLiteral("opened %1 (%2, %3)").arg(name, port_.OpenedPath(), LineText(port_));
        break;
    case LineEvent::Closed: text = QStringLiteral("closed %1").arg(name); break;
    case LineEvent::Lost:
        text = connection ? QStringLiteral("connection lost") : QStringLiteral("lost %1").arg(name);
        if (!port_.LostCause().isEmpty()) text += QStringLiteral(": ") + port_.LostCause();
        break;
    case LineEvent::Retrying: text = QStringLiteral("retrying"); break;
    case LineEvent::Back:
        text = connection ? QStringLiteral("connection back") : QStringLiteral("back %1").arg(name);
        break;
    case LineEvent::Settings: text = QStringLiteral("settings %1: %2").arg(name, LineText(port_)); break;
    }
    log_.AddEvent(text, WallMicros());
}

void TrafficRecorder::Collect(std::uint64_t leftBy)
{
    port_.TakeSentTimes(times_, leftBy);
    std::size_t next = 0;
    while (!pending_.empty()) {
        Pending& frame = pending_.front();
        std::uint64_t first = frame.queuedUs, last = frame.queuedUs;
        if (frame.open == port_.Opens() && port_.Active()) {
            while (next < times_.size() && times_[next].mark < frame.mark) ++next;
            if (next == times_.size()) break;  // still leaving
            if (times_[next].mark == frame.mark && times_[next].lastUs != 0) {
                first = times_[next].firstUs;
                last = times_[next].lastUs;
            }
        }
        // A frame whose open has ended, or whose times the writer let go, is timed by its queueing.
        ++logged_;
        log_.AddSent(frame.bytes.data(), int(frame.bytes.size()), first, last, WallOffsetUs());
        pending_.pop_front();
    }
    Arm();
}

void TrafficRecorder::Arm()
{
    if (pending_.empty()) {
        collect_.stop();
    } else {
        const bool slow = MonotonicMicros() - pending_.front().queuedUs > kSlowAfterUs;
        if (!collect_.isActive() || collect_.interval() != (slow ? kSlowCollectMs : kCollectMs))
            collect_.start(slow ? kSlowCollectMs : kCollectMs);
    }
    std::uint64_t deadline;
    if (!log_.ReplyDeadline(deadline)) {
        timeout_.stop();
        return;
    }
    const std::int64_t ms = (std::int64_t(deadline) - std::int64_t(MonotonicMicros()) + 999) / 1000;
    timeout_.start(int(std::max<std::int64_t>(0, ms)));
}

void TrafficRecorder::Expire()
{
    Collect();
    // Now first, then where a byte that came before it may be, in the order bytes move: one that
    // moves on meanwhile is seen in the next place.
    const std::uint64_t now = MonotonicMicros();
    const bool arriving = port_.BytesArriving() || port_.InQueueCount() > 0 || (frameArriving_ && frameArriving_());
    log_.Expire(now, arriving, WallOffsetUs());
    Arm();
    std::uint64_t deadline;
    if (arriving && log_.ReplyDeadline(deadline)) timeout_.start(kRecheckMs);
}
