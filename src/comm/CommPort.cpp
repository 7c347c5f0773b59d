#include "comm/CommPort.h"

#include "comm/CommLink.h"
#include "comm/CommPort_p.h"
#include "comm/CommSeams.h"
#include "comm/LineBackend.h"
#include "comm/NetworkLine.h"
#include "comm/PortNames.h"
#include "comm/TerminalLine.h"
#include "vcl/Events.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>
#include <vector>

const int BaudRates[kBaudRateCount] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                       19200, 38400, 56000, 57600, 115200, 128000, 256000};

namespace {

// How long one character takes on the line, in nanoseconds.
std::uint64_t CharacterNs(const LineSettings& line)
{
    if (line.baud <= 0) return 0;
    return std::uint64_t(BitsPerCharacter(line.dataBits, line.parity, line.stopBits) * 1e9 / line.baud);
}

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

// Whether this program itself has the device yet, through a close that did not finish: then
// nobody else is to blame.
bool StillClosing(const String& device)
{
    std::vector<Unfinished>& lines = UnfinishedCloses();
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Unfinished& u) { return u.link.expired(); }),
                lines.end());
    const String same = SameDevice(device);
    return std::any_of(lines.begin(), lines.end(), [&](const Unfinished& u) { return u.device == same; });
}

}  // namespace

TCommPort::TCommPort(QObject* owner) : QObject(owner), in_(std::make_unique<Internals>()) {}

TCommPort::~TCommPort()
{
    try {
        Close();
    } catch (...) {
        // Destroying the component closes the port; a thread that would not stop is let go.
    }
}

PortState TCommPort::State() const
{
    return state_ == PortState::Open && LineLost() ? PortState::Lost : state_;
}

bool TCommPort::LineLost() const
{
    return link_ && link_->lost.load();
}

void TCommPort::ReleaseLostLink()
{
    if (!LineLost()) return;
    // Both threads stop by themselves on a lost line; this only collects them.
    try {
        Close();
    } catch (...) {
    }
}

void TCommPort::SetActive(bool active)
{
    StopWatching();
    ReleaseLostLink();
    if (!active && state_ == PortState::Opening) {
        Close();
        return;
    }
    if (active == (link_ != nullptr)) return;
    if (active)
        Open();
    else
        CloseByHand();
}

// An open under way, until its line is ready or has failed.
struct TCommPort::PendingOpen {
    const LineBackend* backend = nullptr;
    std::unique_ptr<PendingLine> pending;
    std::shared_ptr<CommLink> link;
    OpenedLine opened;
    PortOptions options;
    LineSettings line;  // what the line was asked for
    OpenDone done;
};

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

void TCommPort::AwaitLine(std::unique_ptr<PendingOpen> pending)
{
    // Finished from the event loop: by the line's end, or by its deadline.
    const int doneFd = pending->pending->DoneFd();
    const auto until = pending->pending->Deadline();
    pendingOpen_ = std::move(pending);
    if (doneFd >= 0) {
        pendingNotifier_ = new QSocketNotifier(doneFd, QSocketNotifier::Read, this);
        connect(pendingNotifier_, &QSocketNotifier::activated, this, [this] { Dispatch([this] { FinishPending(); }); });
    }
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
    try {
        Complete(*pending);
    } catch (const EComm32Error& e) {
        if (pending->done) pending->done(&e);
        if (OnSettled) OnSettled();
        return;
    }
    if (pending->done) pending->done(nullptr);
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
    bool mapped = false;
    const PortMapping map = PortMap();
    const String device = DeviceOfPort(portName_, map, &mapped);
    if (device.isEmpty()) throw EComm32Error(ceOpen, portName_);
    if (StillClosing(device)) throw EComm32Error(ceOpen, portName_, RefusalLine(OpenRefusal::StillClosing));
    pending->options = map.OptionsOf(PortNumberOf(portName_));
    pending->line = line_;
    pending->backend = &BackendFor(device);
    pending->pending = pending->backend->Open({portName_, device, mapped, pending->options, line_}, *pending->link,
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
    in_->opened = pending.opened;
    backend_ = pending.backend;
    const std::shared_ptr<CommLink>& link = pending.link;
    // The threads say when the line goes; without an event loop the loss is only reported.
    if (QCoreApplication::instance()) {
        lostNotifier_ = new QSocketNotifier(link->lostEvent, QSocketNotifier::Read, this);
        connect(lostNotifier_, &QSocketNotifier::activated, this, [this] { LineWentAway(); });
    }
    link_ = link;
    state_ = PortState::Open;
    ++opens_;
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

void TCommPort::SetPortNo(int n)
{
    StopWatching();
    CloseByHand();
    portNo_ = n;
    if (n > 0) portName_ = QStringLiteral("COM%1").arg(n);
}

void TCommPort::SetPortName(const String& name)
{
    StopWatching();
    CloseByHand();
    portName_ = name;
    const int n = PortNumberOf(name);
    if (n > 0) portNo_ = n;
}

int TCommPort::Baud() const
{
    for (int i = 0; i < kBaudRateCount; ++i)
        if (BaudRates[i] == line_.baud) return i;
    return br115200;
}

void TCommPort::SetBaud(int index)
{
    SetBaudRate(index >= 0 && index < kBaudRateCount ? BaudRates[index] : BaudRates[br115200]);
}

void TCommPort::ApplyLineIfOpen()
{
    // A try under way took the settings before: the next one takes these.
    if (state_ == PortState::Waiting) EndPending();
    if (!link_ || LineLost()) return;  // a lost line takes no settings
    link_->characterNs = CharacterNs(line_);
    const int code = link_->line->Apply(line_);
    if (code == kSettling) {
        // The server confirms them: the reader wakes this once it has answered.
        if (!settling_) {
            settling_ = true;
            if (QCoreApplication::instance() && link_->line->SettledFd() >= 0) {
                pendingNotifier_ = new QSocketNotifier(link_->line->SettledFd(), QSocketNotifier::Read, this);
                connect(pendingNotifier_, &QSocketNotifier::activated, this,
                        [this] { Dispatch([this] { CheckSettled(); }); });
            }
        }
        ArmDeadline(std::chrono::steady_clock::now() + kConnectDeadline);
        return;
    }
    if (code) throw EComm32Error(code, portName_);
}

template <class T> void TCommPort::SetLine(T LineSettings::*member, T value)
{
    line_.*member = value;
    ApplyLineIfOpen();
}

void TCommPort::SetBaudRate(int rate)
{
    SetLine(&LineSettings::baud, rate);
}

void TCommPort::SetParity(TParity parity)
{
    SetLine(&LineSettings::parity, parity);
}

void TCommPort::SetDataBits(int bits)
{
    SetLine(&LineSettings::dataBits, bits);
}

void TCommPort::SetStopBits(TStopBits stop)
{
    SetLine(&LineSettings::stopBits, stop);
}

void TCommPort::SetFlowControl(TFlowControl flow)
{
    SetLine(&LineSettings::flow, flow);
}

namespace {

// The queue of an open port takes its new size at once. With the port closed the size is tried
// now all the same, so that one that cannot be had is refused where it is set, as code 1.
void ResizeQueue(ByteQueue* queue, int size, bool stamped)
{
    try {
        if (queue)
            queue->Resize(size);
        else
            ByteQueue trial(size, stamped);
    } catch (const std::bad_alloc&) {
        throw EComm32Error(ceOutOfMemory, String());
    }
}

}  // namespace

void TCommPort::SetInBufSize(int size)
{
    ResizeQueue(link_ ? link_->in.get() : nullptr, size, true);
    inBufSize_ = size;
}

void TCommPort::SetOutBufSize(int size)
{
    if (link_) {
        try {
            link_->ResizeOut(size);
        } catch (const std::bad_alloc&) {
            throw EComm32Error(ceOutOfMemory, String());
        }
    } else {
        ResizeQueue(nullptr, size, false);
    }
    outBufSize_ = size;
}

int TCommPort::Read(void* buffer, int count, std::uint32_t* arrivals, std::uint64_t* stamps)
{
    if (!link_) return 0;
    return link_->in->Pop(static_cast<std::uint8_t*>(buffer), count, arrivals, stamps);
}

int TCommPort::Write(const void* buffer, int count)
{
    if (!link_ || LineLost()) return 0;
    const int taken = link_->QueueOut(static_cast<const std::uint8_t*>(buffer), count);
    if (taken > 0) Signal(link_->writerWake);
    return taken;
}

std::uint64_t TCommPort::LastWriteMark() const
{
    if (!link_) return 0;
    const std::lock_guard<std::mutex> guard(link_->marksMutex);
    return link_->lastMark;
}

void TCommPort::TakeSentTimes(std::vector<SentTimes>& times, std::uint64_t leftBy)
{
    times.clear();
    if (!link_) return;
    const std::lock_guard<std::mutex> guard(link_->marksMutex);
    while (!link_->marks.empty()) {
        const SentMark& mark = link_->marks.front();
        const bool gone = leftBy != 0 && mark.firstUs != 0 && mark.firstUs <= leftBy;
        if (!mark.done && !gone) break;
        if (mark.done)
            times.push_back({mark.id, mark.firstUs, mark.lastUs});
        else
            times.push_back({mark.id, mark.firstUs, std::max(mark.firstUs, leftBy)});
        link_->marks.pop_front();
    }
}

int TCommPort::PeekArrivals(std::uint32_t* arrivals, int count) const
{
    return link_ ? link_->in->PeekStamps(arrivals, count) : 0;
}

bool TCommPort::BytesArriving() const
{
    if (!link_ || LineLost()) return false;
    // The system's buffer first: bytes the reader takes from it meanwhile are in its hands until
    // they are in the queue.
    return link_->line->BytesWaiting() || link_->receiving;
}

int TCommPort::InQueueCount() const
{
    return link_ ? link_->in->Waiting() : 0;
}

int TCommPort::OutQueueCount() const
{
    return link_ ? link_->out->Waiting() : 0;
}
