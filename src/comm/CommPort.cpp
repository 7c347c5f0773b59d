#include "comm/CommPort.h"

#include "comm/CommLink.h"
#include "comm/CommSeams.h"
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
// How often a server that went away is tried again.
constexpr int kReconnectMs = 1000;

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

// The process's controlling terminal, as /proc has it (tty_nr), or 0 for none.
dev_t ControllingTerminal()
{
    QFile stat(Seams().roots.proc + QStringLiteral("/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold anything; the fields after it are plain.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    if (fields.size() < 5) return 0;
    const unsigned tty = fields[4].toUInt();
    return tty == 0 ? 0 : makedev((tty >> 8) & 0xfff, (tty & 0xff) | ((tty >> 12) & 0xfff00));
}

// The terminals that are no serial line: the controlling terminal and /dev/tty, which open it
// and stop a program started with & at its first setting (SIGTTOU), the console, the
// pseudo-terminal multiplexer, the kernel's printk terminal and the virtual consoles.
bool NotALine(const String& device)
{
    struct stat st {};
    if (stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
    if (maj == 5 && min <= 3) return true;
    if (maj == 4 && min < 64) return true;
    const dev_t own = ControllingTerminal();
    return own != 0 && st.st_rdev == own;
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

String WhyNotOpened(const String& device, int error)
{
    switch (error) {
    case EACCES:
    case EPERM: {
        // The usual case: a serial device that its group (dialout) may open, and the user is
        // not in that group yet. A group that may not open it is no advice.
        struct stat st {};
        group entry{}, *found = nullptr;
        char names[4096];
        if (stat(device.toLocal8Bit().constData(), &st) == 0 && st.st_gid != 0 &&
            (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) &&
            getgrgid_r(st.st_gid, &entry, names, sizeof names, &found) == 0 && found)
            return RefusalLine(OpenRefusal::JoinTheGroup, {device, QString::fromLocal8Bit(found->gr_name)});
        return RefusalLine(OpenRefusal::PermissionDenied, {device});
    }
    case ENOENT:
    case ENODEV:
    case ENXIO: return RefusalLine(OpenRefusal::NoSuchDevice, {device});
    case EISDIR:
    case ENOTTY: return RefusalLine(OpenRefusal::NotASerialPort, {device});
    case EBUSY:                                                        // its TIOCEXCL
    case EWOULDBLOCK: return RefusalLine(OpenRefusal::HeldElsewhere);  // its flock
    default: return RefusalLine(OpenRefusal::CannotOpen, {device, QString::fromLocal8Bit(std::strerror(error))});
    }
}

TCommPort::TCommPort(QObject* owner) : QObject(owner) {}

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

// What an open that waits for its connection holds until it is over.
struct TCommPort::PendingOpen {
    std::unique_ptr<Connecting> connecting;
    std::shared_ptr<CommLink> link;
    OpenedDevice opened;
    PortOptions options;
    LineSettings line;  // what the server's port was asked for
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
                if (state_ == PortState::Opening)
                    FinishOpen();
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

void TCommPort::FinishOpen()
{
    const std::unique_ptr<PendingOpen> pending = std::move(pendingOpen_);
    EndPending();
    state_ = PortState::Closed;
    try {
        String cause;
        pending->link->line = pending->connecting->Take(cause);
        if (!pending->link->line) throw EComm32Error(ceOpen, portName_, cause);
        options_ = pending->options;
        StartThreads(pending->link);
        Commit(pending->link, pending->opened);
        kept_ = DriverKept();
        // A setting changed while the server was asked goes to it now.
        if (!(pending->line == line_)) ApplyLineIfOpen();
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

void TCommPort::Open()
{
    if (state_ == PortState::Opening) throw EComm32Error(ceOpen, portName_);  // asked again while the first waits
    std::shared_ptr<CommLink> link = NewLink();
    bool mapped = false;
    const PortMapping map = PortMap();
    const String device = DeviceOfPort(portName_, map, &mapped);
    if (device.isEmpty()) throw EComm32Error(ceOpen, portName_);
    if (StillClosing(device)) throw EComm32Error(ceOpen, portName_, RefusalLine(OpenRefusal::StillClosing));
    DriverKept kept;
    const PortOptions options = map.OptionsOf(PortNumberOf(portName_));
    OpenedDevice opened;
    if (IsNetworkPort(device)) {
        NetworkAddress address;
        if (!ParseNetworkAddress(device, address))
            throw EComm32Error(ceOpen, portName_, RefusalLine(OpenRefusal::NotAnAddress, {device}));
        opened.path = device;
        opened.network = true;
        auto pending = std::make_unique<PendingOpen>();
        pending->connecting = std::make_unique<Connecting>(address, line_);
        pending->link = std::move(link);
        pending->opened = opened;
        pending->options = options;
        pending->line = line_;
        const int doneFd = pending->connecting->DoneFd();
        const auto until = pending->connecting->Deadline();
        pendingOpen_ = std::move(pending);
        // Finished from the event loop: by the attempt's end, or by its deadline.
        state_ = PortState::Opening;
        if (doneFd >= 0) {
            pendingNotifier_ = new QSocketNotifier(doneFd, QSocketNotifier::Read, this);
            connect(pendingNotifier_, &QSocketNotifier::activated, this,
                    [this] { Dispatch([this] { FinishOpen(); }); });
        }
        ArmDeadline(until);
        return;
    }
    OpenTerminal(*link, device, mapped, options, opened, kept);
    options_ = options;
    StartThreads(link);
    Commit(std::move(link), opened);
    kept_ = kept;
}

void TCommPort::OpenTerminal(CommLink& link, const String& device, bool mapped, const PortOptions& options,
                             OpenedDevice& opened, DriverKept& kept)
{
    // A port that another program has is not shared: by its lock file, taken before the device
    // is opened, or by its being open there without one.
    if (NotALine(device)) throw EComm32Error(ceOpen, portName_, RefusalLine(OpenRefusal::NotASerialPort, {device}));
    String refusal;
    if (!link.lock.Take(device, SystemLockFolder(), refusal)) throw EComm32Error(ceOpen, portName_, refusal);
    PortHolder holder;
    const int fd = open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EComm32Error(ceOpen, portName_, WhyNotOpened(device, errno));
    auto terminal = std::make_unique<TerminalLine>(fd, Seams().driverIoctl);
    TerminalLine& line = *terminal;
    link.line = std::move(terminal);
    const bool tty = isatty(fd);
    if (tty) {
        ++holderScans_;
        if (Seams().holderScan) Seams().holderScan();
        if ((holder = FindHolder(device)).pid > 0) throw EComm32Error(ceOpen, portName_, HolderLine(holder));
    }
    // TIOCEXCL keeps other users out; root passes it, so the lock is what holds between
    // programs run as root.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) throw EComm32Error(ceOpen, portName_, WhyNotOpened(device, errno));
    if (const int code = line.Save())
        throw EComm32Error(code, portName_, tty ? String() : WhyNotOpened(device, ENOTTY));
    if (!line.SetExclusive()) throw EComm32Error(ceOpen, portName_);
    if (const int code = line.Apply(line_)) throw EComm32Error(code, portName_);
    if (const String why = line.ApplyOptions(options, device); !why.isEmpty())
        throw EComm32Error(ceOpen, portName_, why);
    kept = line.Kept();
    line.Flush();  // nothing from before the open

    // Known again should it go: a name of the user's by that name, a kernel name (which another
    // adapter may take meanwhile) by what the device is.
    struct stat node {};
    fstat(fd, &node);
    opened = {device, mapped ? UsbIdentity() : UsbIdentityOf(QFileInfo(device).fileName()), node.st_dev, node.st_ino,
              node.st_ctim};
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

void TCommPort::Commit(std::shared_ptr<CommLink> link, const OpenedDevice& opened)
{
    opened_ = opened;
    // The threads say when the line goes; without an event loop the loss is only reported.
    if (QCoreApplication::instance()) {
        lostNotifier_ = new QSocketNotifier(link->lostEvent, QSocketNotifier::Read, this);
        connect(lostNotifier_, &QSocketNotifier::activated, this, [this] { LineWentAway(); });
    }
    link_ = std::move(link);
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
    if (returnWatch_ || opened_.path.isEmpty() || !QCoreApplication::instance()) return;
    if (opened_.network)
        returnWatch_ = new ReturnWatch(this, kReconnectMs, [this] { TryReconnect(); });
    else
        returnWatch_ = new ReturnWatch(this, opened_, [this] { CheckReturn(); });
    checksToSkip_ = lastSkip_ = 0;
    state_ = PortState::Waiting;
}

void TCommPort::StopWatching()
{
    DropNotifier(reconnectNotifier_);
    reconnect_.reset();
    if (!returnWatch_) return;
    // Called from the watch's own event too: it goes once that is over.
    returnWatch_->Stop();
    returnWatch_ = nullptr;
    if (state_ == PortState::Waiting) state_ = PortState::Closed;  // not a port open again
}

void TCommPort::CheckReturn()
{
    if (Seams().returnCheck) Seams().returnCheck();
    if (checksToSkip_ > 0) {
        --checksToSkip_;
        return;
    }
    const int scans = holderScans_;
    try {
        Open();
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

void TCommPort::TryReconnect()
{
    NetworkAddress address;
    if (reconnect_ || !ParseNetworkAddress(opened_.path, address)) return;
    // In the background: the window goes on while the server does not answer.
    reconnect_ = std::make_unique<Connecting>(address, line_);
    if (reconnect_->DoneFd() < 0) {
        reconnect_.reset();  // nothing would say it is over: the next tick tries again
        return;
    }
    reconnectNotifier_ = new QSocketNotifier(reconnect_->DoneFd(), QSocketNotifier::Read, this);
    connect(reconnectNotifier_, &QSocketNotifier::activated, this, [this] { Reconnected(); });
}

void TCommPort::Reconnected()
{
    DropNotifier(reconnectNotifier_);
    String cause;
    std::unique_ptr<Line> line = reconnect_->TakeLine(cause);
    reconnect_.reset();
    if (!line) return;  // the next tick tries again
    try {
        std::shared_ptr<CommLink> link = NewLink();
        link->line = std::move(line);
        StartThreads(link);
        Commit(std::move(link), opened_);
    } catch (const EComm32Error&) {
        return;
    }
    Returned();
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
    if (!readerStopped || !writerStopped) UnfinishedCloses().push_back({link, SameDevice(opened_.path)});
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
    if (state_ == PortState::Waiting) {
        // A try under way took the settings before: the next one takes these.
        DropNotifier(reconnectNotifier_);
        reconnect_.reset();
    }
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
