#pragma once
// What the traffic view and the capture file show: every frame the window sends and receives,
// timed on the line, into one record. The logs and the value fields know nothing of it.

#include "comm/CommPort.h"
#include "modbus/Framer.h"
#include "modbus/Traffic.h"
#include "vcl/System.h"
#include "window/CaptureFile.h"

#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TZuCommDevice;
class ReceivePoller;

class TrafficRecorder {
public:
    // `frameArriving`: whether the receive path holds a frame that has not ended yet.
    TrafficRecorder(TZuCommDevice& port, std::function<bool()> frameArriving);
    ~TrafficRecorder();
    TrafficRecorder(const TrafficRecorder&) = delete;
    TrafficRecorder& operator=(const TrafficRecorder&) = delete;

    modbus::TrafficLog& Log() { return log_; }

    // A Write of the port that took `count` bytes of `data` with its `mark`; its times come
    // from the writer.
    void Sent(const std::uint8_t* data, int count, std::uint64_t mark);
    // A frame the receive path handed over, with the moments of its bytes.
    void Received(const std::uint8_t* data, int count, FrameTimes times);
    // What the port's line did, as a row of its own after the frames that went before it.
    void LineChanged(LineEvent event);
    // The port whose connection is being made again after it dropped; empty otherwise.
    QString Retrying() const { return retrying_; }
    // Takes the times the writer has for the frames sent. With `leftBy`, a frame received began
    // then: what had begun to leave by then is gone.
    void Collect(std::uint64_t leftBy = 0);
    // The view's reply timeout, the user's, with the waiting request's deadline moved at once;
    // while a scan has a timeout of its own, it is kept for when the scan ends.
    void SetReplyTimeoutMs(std::uint32_t ms);
    std::uint32_t ReplyTimeoutMs() const { return probeTimeout_ ? userTimeoutMs_ : log_.ReplyTimeoutMs(); }
    // A scan's timeout for its probes, in force while set: a probe's NONE row comes when the scan
    // gives up on it. None: the user's again.
    void SetProbeTimeoutMs(std::optional<std::uint32_t> ms);

    // Called with the index of each row as it is added, after the capture file has it.
    std::function<void(std::size_t index)> OnRow;

    bool StartCapture(const String& path);
    // The waiting request whose deadline has passed gets its NONE row now, unless a frame is
    // arriving: what the record's own timer does, for one who must not act before it.
    void Expire();

    // Frames handed to Sent so far, and of them those in the record: while OnRow tells of a
    // frame sent (or of the missing reply its sending ends), Logged() is its number.
    std::uint64_t Handed() const { return handed_; }
    std::uint64_t Logged() const { return logged_; }

private:
    struct Pending {
        unsigned open;
        std::uint64_t mark;
        std::uint64_t queuedUs;
        std::vector<std::uint8_t> bytes;
    };
    void Arm();

    TZuCommDevice& port_;
    std::function<bool()> frameArriving_;
    modbus::TrafficLog log_;
    std::deque<Pending> pending_;
    std::vector<TCommPort::SentTimes> times_;
    CaptureFile capture_;
    std::uint64_t handed_ = 0, logged_ = 0;
    QString retrying_;
    std::optional<std::uint32_t> probeTimeout_;
    std::uint32_t userTimeoutMs_ = modbus::TrafficLog::kDefaultReplyTimeoutMs;  // while a probe's is in force
    QTimer collect_;  // while frames sent wait for their times
    QTimer timeout_;  // at the waiting request's deadline
};

// Now on the wall clock minus now on the monotonic one.
std::int64_t WallOffsetUs();
