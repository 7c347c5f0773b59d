// The life of an open port: its line lost and what it sent before read, the watch for its
// return, and the close, whose threads may not stop.
#include "comm/CommLink.h"
#include "comm/CommPort.h"
#include "comm/CommPort_p.h"
#include "comm/CommSeams.h"
#include "comm/ReturnWatch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// How long a close waits for the two threads; one that has not stopped by then is let go, and
// the close gives its code.
constexpr auto kCloseDeadline = std::chrono::milliseconds(500);
// How often a lost line is looked at until what it sent before has been read.
constexpr int kLostCheckMs = 100;

// Lines whose close did not finish: a thread that would not stop has them yet, with the device,
// its lock and its flock, until it ends. Touched on the GUI thread only.
struct Unfinished {
    std::weak_ptr<CommLink> link;
    String device;
};

std::vector<Unfinished>& UnfinishedCloses()
{
    static std::vector<Unfinished> lines;
    return lines;
}

String SameDevice(const String& device)
{
    const String real = QFileInfo(device).canonicalFilePath();
    return real.isEmpty() ? device : real;
}

}  // namespace

bool StillClosing(const String& device)
{
    std::vector<Unfinished>& lines = UnfinishedCloses();
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Unfinished& u) { return u.link.expired(); }),
                lines.end());
    const String same = SameDevice(device);
    return std::any_of(lines.begin(), lines.end(), [&](const Unfinished& u) { return u.device == same; });
}

bool TCommPort::LineLost() const
{
    return link_ && link_->lost.load();
}

void TCommPort::ReleaseLostLink()
{
    if (!LineLost()) return;
    lostCause_ = link_->line ? link_->line->LostCause() : String();
    if (!lostCause_.isEmpty())
        std::fprintf(stderr, "vezizoreza: %s: %s\n", portName_.toLocal8Bit().constData(),
                     lostCause_.toLocal8Bit().constData());
    if (OnLineEvent) OnLineEvent(LineEvent::Lost);
    // Both threads stop by themselves on a lost line; this only collects them.
    try {
        Close();
    } catch (...) {
    }
}

void TCommPort::DropNotifier(QSocketNotifier*& notifier)
{
    if (!notifier) return;
    // It may be the one whose signal runs now.
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

void TCommPort::LineWentAway()
{
    DropNotifier(lostNotifier_);
    if (state_ != PortState::Open) return;
    state_ = PortState::Lost;
    lostChecks_ = 0;
    if (!lostCheck_) {
        lostCheck_ = new QTimer(this);
        lostCheck_->setInterval(kLostCheckMs);
        connect(lostCheck_, &QTimer::timeout, this, [this] { CheckLost(); });
    }
    lostCheck_->start();
    CheckLost();
}

void TCommPort::CheckLost()
{
    // What the line sent before it went is read first: what the reader still pushes too, unless
    // it does not stop.
    constexpr int kReaderChecks = 10;
    if (state_ == PortState::Lost &&
        (link_->in->Waiting() > 0 || (!link_->readerDone && ++lostChecks_ < kReaderChecks)))
        return;
    lostCheck_->stop();
    if (state_ != PortState::Lost) return;
    ReleaseLostLink();
    WatchForReturn();
}

void TCommPort::WatchForReturn()
{
    // Watching takes an event loop; a component used without one only reports the loss.
    if (returnWatch_ || !backend_ || in_->opened.device.path.isEmpty() || !QCoreApplication::instance()) return;
    returnWatch_ = backend_->WatchForReturn(this, in_->opened.device, [this] { TryAgain(); });
    checksToSkip_ = lastSkip_ = 0;
    state_ = PortState::Waiting;
    if (OverNetwork() && OnLineEvent) OnLineEvent(LineEvent::Retrying);
}

void TCommPort::StopWatching()
{
    if (state_ == PortState::Waiting) EndPending();  // a try under way
    if (!returnWatch_) return;
    // Called from the watch's own event too: it goes once that is over.
    returnWatch_->Stop();
    returnWatch_ = nullptr;
    if (state_ == PortState::Waiting) state_ = PortState::Closed;  // not a port open again
}

void TCommPort::TryAgain()
{
    if (pendingOpen_) return;  // the last try is not over yet
    if (Seams().returnCheck) Seams().returnCheck();
    if (checksToSkip_ > 0) {
        --checksToSkip_;
        return;
    }
    const int scans = holderScans_;
    try {
        std::unique_ptr<PendingOpen> pending = Begin();
        if (!pending->pending->Done()) {
            // In the background: the window goes on while a server does not answer.
            AwaitLine(std::move(pending));
            return;
        }
        Complete(*pending);
    } catch (const EComm32Error&) {
        // Not ready yet (its rights still being set, say): the next look tries again. Held by
        // another program: finding it scans every process, on this thread, so a second later,
        // then less often up to every 4 s, until it lets go.
        if (holderScans_ != scans) checksToSkip_ = lastSkip_ = std::min(lastSkip_ ? 2 * lastSkip_ + 1 : 3, 15);
        return;
    }
    Returned();
}

void TCommPort::Returned()
{
    // The watch is over; the port is open again.
    StopWatching();
    if (OnReturn) OnReturn();
}

void TCommPort::Close()
{
    if (EndPending() && OnSettled) {
        // Whatever waited for it may go on, once this close is over.
        QTimer::singleShot(0, this, [this] {
            if (OnSettled) OnSettled();
        });
    }
    if (state_ == PortState::Opening) state_ = PortState::Closed;
    DropNotifier(lostNotifier_);
    DropNotifier(arrivedNotifier_);
    if (lostCheck_) lostCheck_->stop();
    if (state_ == PortState::Open || state_ == PortState::Lost) state_ = PortState::Closed;
    if (!link_) return;
    std::shared_ptr<CommLink> link = std::move(link_);
    link->stop = true;
    Signal(link->readerWake);
    Signal(link->writerWake);
    link->line->Flush();  // pending output is dropped, never drained

    bool readerStopped, writerStopped;
    {
        std::unique_lock<std::mutex> lock(link->doneMutex);
        link->doneChanged.wait_for(lock, kCloseDeadline, [&] { return link->readerDone && link->writerDone; });
        readerStopped = link->readerDone;
        writerStopped = link->writerDone;
    }
    if (readerStopped) link->reader.join();
    if (writerStopped) link->writer.join();
    // A thread still running keeps its own reference; the descriptors close when it ends.
    if (!readerStopped || !writerStopped) UnfinishedCloses().push_back({link, SameDevice(in_->opened.device.path)});
    link.reset();
    if (!writerStopped) throw EComm32Error(ceCloseWriteThread, portName_);
    if (!readerStopped) throw EComm32Error(ceCloseReadThread, portName_);
}

void TCommPort::CloseByHand()
{
    struct Said {
        TCommPort& port;
        bool up;
        ~Said()
        {
            try {
                if (up && port.OnLineEvent) port.OnLineEvent(LineEvent::Closed);
            } catch (...) {
                // A record that cannot take it does not undo the close.
            }
        }
    } said{*this, link_ != nullptr && !LineLost()};
    if (link_ && !LineLost() && BeforeClose) {
        try {
            BeforeClose();
        } catch (...) {
            Close();  // the close goes on all the same
            throw;
        }
    }
    Close();
}
