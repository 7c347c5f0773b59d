// Opening a port: its line asked of the backend of its kind, ready at once or finished from the
// event loop, then the reader and writer threads started on it.
#include "comm/CommLink.h"
#include "comm/CommPort.h"
#include "comm/CommPort_p.h"
#include "comm/CommSeams.h"
#include "comm/PortNames.h"
#include "vcl/Events.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>
#include <sys/eventfd.h>
#include <system_error>

void TCommPort::StartOpen(OpenDone done)
{
    try {
        SetActive(true);
    } catch (const EComm32Error& e) {
        if (done) done(&e);
        return;
    }
    if (state_ == PortState::Opening)
        pendingOpen_->done = std::move(done);
    else if (done)
        done(nullptr);
}

int TCommPort::PendingMs() const
{
    if (state_ != PortState::Opening && !settling_) return 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(pendingUntil_ - std::chrono::steady_clock::now()).count();
    return int(std::max<long long>(left, 1));  // until the deadline has been seen to
}

void TCommPort::ArmDeadline(std::chrono::steady_clock::time_point until)
{
    pendingUntil_ = until;
    if (!pendingDeadline_) {
        pendingDeadline_ = new QTimer(this);
        pendingDeadline_->setSingleShot(true);
        connect(pendingDeadline_, &QTimer::timeout, this, [this] {
            Dispatch([this] {
                if (pendingOpen_)
                    FinishPending();
                else
                    CheckSettled();
            });
        });
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pendingDeadline_->start(int(std::max<long long>(ms.count(), 0)) + 1);
}

bool TCommPort::EndPending()
{
    const bool pending = pendingOpen_ || settling_;
    DropNotifier(pendingNotifier_);
    if (pendingDeadline_) pendingDeadline_->stop();
    pendingOpen_.reset();
    settling_ = false;
    return pending;
}

void TCommPort::WatchPending(int fd, void (TCommPort::*over)())
{
    if (fd < 0 || !QCoreApplication::instance()) return;  // the deadline alone ends it
    pendingNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(pendingNotifier_, &QSocketNotifier::activated, this,
            [this, over] { Dispatch([this, over] { (this->*over)(); }); });
}

void TCommPort::AwaitLine(std::unique_ptr<PendingOpen> pending)
{
    // Finished from the event loop: by the line's end, or by its deadline.
    const int doneFd = pending->pending->DoneFd();
    const auto until = pending->pending->Deadline();
    pendingOpen_ = std::move(pending);
    WatchPending(doneFd, &TCommPort::FinishPending);
    ArmDeadline(until);
}

void TCommPort::FinishPending()
{
    const std::unique_ptr<PendingOpen> pending = std::move(pendingOpen_);
    EndPending();
    if (!pending) return;
    if (state_ == PortState::Waiting) {
        // A try at a line that went away: should it fail, the next look tries again.
        try {
            Complete(*pending);
        } catch (const EComm32Error&) {
            return;
        }
        Returned();
        return;
    }
    state_ = PortState::Closed;
    std::optional<EComm32Error> failure;
    try {
        Complete(*pending);
    } catch (const EComm32Error& e) {
        failure = e;
    }
    if (pending->done) pending->done(failure ? &*failure : nullptr);
    if (OnSettled) OnSettled();
}

void TCommPort::CheckSettled()
{
    if (!settling_ || !link_) return;
    const int code = link_->line->Settled();
    if (code == kSettling) return;
    EndPending();
    if (code && !LineLost() && OnSettingRefused) OnSettingRefused(EComm32Error(code, portName_));
    if (OnSettled) OnSettled();
}

std::shared_ptr<CommLink> TCommPort::NewLink() const
{
    auto link = std::make_shared<CommLink>();
    try {
        link->in = std::make_shared<ByteQueue>(inBufSize_, true);
    } catch (const std::bad_alloc&) {
        throw EComm32Error(ceReadBuffer, portName_);
    }
    try {
        link->out = std::make_shared<ByteQueue>(outBufSize_);
    } catch (const std::bad_alloc&) {
        throw EComm32Error(ceWriteBuffer, portName_);
    }
    return link;
}

std::unique_ptr<TCommPort::PendingOpen> TCommPort::Begin()
{
    auto pending = std::make_unique<PendingOpen>();
    pending->link = NewLink();
    const PortMapping map = PortMap();
    const String device = DeviceOfPort(portName_, map);
    if (device.isEmpty()) throw EComm32Error(ceOpen, portName_);
    if (StillClosing(device)) throw EComm32Error(ceOpen, portName_, RefusalLine(OpenRefusal::StillClosing));
    pending->options = map.OptionsOf(PortNumberOf(portName_));
    pending->line = line_;
    pending->backend = &BackendFor(device);
    pending->pending = pending->backend->Open({portName_, device, pending->options, line_}, *pending->link,
                                              pending->opened, holderScans_);
    return pending;
}

void TCommPort::Complete(PendingOpen& pending)
{
    String cause;
    pending.link->line = pending.pending->Take(cause);
    if (!pending.link->line) throw EComm32Error(ceOpen, portName_, cause);
    options_ = pending.options;
    StartThreads(pending.link);
    Commit(pending);
    // A setting changed while the line was being made goes to it now.
    if (!(pending.line == line_)) ApplyLineIfOpen();
}

void TCommPort::Open()
{
    if (state_ == PortState::Opening) throw EComm32Error(ceOpen, portName_);  // asked again while the first waits
    std::unique_ptr<PendingOpen> pending = Begin();
    if (pending->pending->Done()) {
        Complete(*pending);
        return;
    }
    state_ = PortState::Opening;
    AwaitLine(std::move(pending));
}

void TCommPort::StartThreads(const std::shared_ptr<CommLink>& link)
{
    link->readerWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->readerWake < 0) throw EComm32Error(ceReadEvent, portName_);
    link->writerWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->writerWake < 0) throw EComm32Error(ceWriteEvent, portName_);
    link->lostEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->lostEvent < 0) throw EComm32Error(ceReadEvent, portName_);
    // A framing by the bytes' own moments takes them as they come, not at the next tick; so does
    // a scan, whatever the framing.
    link->arrivedEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->arrivedEvent < 0) throw EComm32Error(ceReadEvent, portName_);
    link->line->WakeWriterWith(link->writerWake);
    link->dropEcho = options_.echoDrop;
    link->characterNs = CharacterNs(line_);

    try {
        link->reader = std::thread(ReaderLoop, link, Seams().afterRead, Seams().beforeReaderExit);
    } catch (const std::system_error&) {
        throw EComm32Error(ceReadThread, portName_);
    }
    try {
        link->writer = std::thread(WriterLoop, link, Seams().afterWrite, Seams().beforeWriterExit);
    } catch (const std::system_error&) {
        link->stop = true;
        Signal(link->readerWake);
        link->reader.join();
        throw EComm32Error(ceWriteThread, portName_);
    }
}

void TCommPort::Commit(PendingOpen& pending)
{
    const bool back = state_ == PortState::Waiting;
    in_->opened = pending.opened;
    backend_ = pending.backend;
    const std::shared_ptr<CommLink>& link = pending.link;
    // The threads say when the line goes; without an event loop the loss is only reported.
    if (QCoreApplication::instance()) {
        lostNotifier_ = new QSocketNotifier(link->lostEvent, QSocketNotifier::Read, this);
        connect(lostNotifier_, &QSocketNotifier::activated, this, [this] { LineWentAway(); });
        arrivedNotifier_ = new QSocketNotifier(link->arrivedEvent, QSocketNotifier::Read, this);
        connect(arrivedNotifier_, &QSocketNotifier::activated, this, [this, fd = link->arrivedEvent] {
            Drain(fd);
            if (OnBytesArrived) OnBytesArrived();
        });
        // Under the ticks' framing the GUI thread is not woken for each chunk.
        arrivedNotifier_->setEnabled(WakesOnArrival());
    }
    link_ = link;
    state_ = PortState::Open;
    ++opens_;
    lostCause_.clear();
    told_ = line_;  // what the open tells of, any change meanwhile applied right after
    if (OnLineEvent) OnLineEvent(back ? LineEvent::Back : LineEvent::Opened);
}
