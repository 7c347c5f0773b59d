#include "comm/NetworkLine.h"

#include "comm/CommError.h"
#include "comm/CommLink.h"
#include "comm/CommSeams.h"
#include "comm/Rfc2217.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <linux/sockios.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const QString kTcpScheme = QStringLiteral("tcp://");
const QString kRfc2217Scheme = QStringLiteral("rfc2217://");

int MsUntil(Clock::time_point until)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return ms <= 0 ? 0 : int(std::min<long long>(ms, INT_MAX));
}

String SystemReason(int err)
{
    char text[256];
    return QString::fromLocal8Bit(strerror_r(err, text, sizeof text));
}

// The frame bytes and nothing else.
class TcpLine : public Line {
public:
    explicit TcpLine(int fd) { fd_ = fd; }
    ~TcpLine() override
    {
        if (fd_ >= 0) close(fd_);
    }
    // The server's port keeps the settings it was given there.
    int Apply(const LineSettings&) override { return 0; }
    int Receive(std::uint8_t* buffer, int size) override
    {
        const ssize_t n = recv(fd_, buffer, static_cast<size_t>(size), 0);
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return Went(0), -1;
        return HardError(errno) ? (Went(errno), -1) : 0;
    }
    int Send(const std::uint8_t* data, int count) override
    {
        const ssize_t put = send(fd_, data, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (put > 0) return static_cast<int>(put);
        return put < 0 && HardError(errno) ? (Went(errno), -1) : 0;
    }
    String LostCause() const override
    {
        const std::lock_guard<std::mutex> guard(wentMutex_);
        return went_;
    }
    // What the system has not sent yet: on the wire, the bytes are the server's.
    std::uint64_t StillToLeave() const override
    {
        int queued = 0;
        if (ioctl(fd_, SIOCOUTQNSD, &queued) != 0 || queued < 0) queued = 0;
        return std::uint64_t(queued);
    }
    bool BytesWaiting() const override
    {
        int pending = 0;
        return ioctl(fd_, FIONREAD, &pending) == 0 && pending > 0;
    }

protected:
    // How the connection went, from either thread: the first word on it stands. 0: closed by the
    // server, else the system's error.
    void Went(int err)
    {
        const std::lock_guard<std::mutex> guard(wentMutex_);
        if (went_.isEmpty()) went_ = err ? SystemReason(err) : QStringLiteral("closed by the server");
    }

private:
    mutable std::mutex wentMutex_;
    String went_;
};

// The frame bytes escaped, beside the protocol's own. The reader decodes and sees the server's
// answers to a change of settings, the writer sends, and the GUI thread asks what came of it.
class Rfc2217Line : public TcpLine {
public:
    Rfc2217Line(int fd, String shown, int localeId)
        : TcpLine(fd), answered_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), shown_(std::move(shown)), locale_(localeId)
    {
    }
    ~Rfc2217Line() override
    {
        if (answered_ >= 0) close(answered_);
    }

    // At the open, before the threads run: the options, then the settings, each answered in
    // time. Empty, or the line that says why not.
    String Negotiate(const LineSettings& line, Clock::time_point until);

    int Apply(const LineSettings& line) override;
    int Settled() override;
    int SettledFd() const override { return answered_; }
    String LostCause() const override
    {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            if (!lostCause_.isEmpty()) return lostCause_;
        }
        return TcpLine::LostCause();
    }
    int QuietMs() const override
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (noise_ < kNoisePerWindow) return 0;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(noiseSince_ + kNoiseWindow - Clock::now());
        return std::max(1, int(left.count()));
    }
    int Receive(std::uint8_t* buffer, int size) override;
    int Send(const std::uint8_t* data, int count) override;
    bool OwnOutputWaiting() const override
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return !own_.empty();
    }
    int SendOwn() override
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return SendWhatWaits();
    }
    std::uint64_t StillToLeave() const override
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return TcpLine::StillToLeave() + (own_.size() - ownAt_);
    }

private:
    // Under the lock: as much of what waits as the connection takes; -1 once it is gone.
    int SendWhatWaits();
    // Under the lock: the settings asked of the server, its answers to come; false once the
    // connection is gone.
    bool Ask(const LineSettings& line);
    // Under the lock: the server has answered what was asked, or the connection went.
    void Answered();
    String Why(OpenRefusal what) const { return RefusalLine(what, {shown_}, locale_); }

    mutable std::mutex mutex_;
    rfc2217::Decoder decoder_;
    rfc2217::Bytes own_;     // escaped frame bytes and answers, in the order they are to go,
    std::size_t ownAt_ = 0;  // from here on: what went before it has been sent
    String lostCause_;
    // Bytes that brought neither frame bytes nor an answer (requests refused already), in the
    // window that began at noiseSince_: past a bound the reader pauses for the rest of it.
    static constexpr std::size_t kNoisePerWindow = 16 * 1024;
    static constexpr auto kNoiseWindow = std::chrono::milliseconds(100);
    std::size_t noise_ = 0;
    Clock::time_point noiseSince_{};
    rfc2217::Bytes raw_, data_;
    // The settings whose answers are awaited, and newer ones to ask once they are in: answers
    // to two requests at once could not be told apart.
    std::optional<LineSettings> asked_, next_;
    Clock::time_point until_;  // by when the last settings asked must be confirmed
    int verdict_ = 0;          // kSettling while they are not, then 0 or the code
    bool gone_ = false;        // the connection went while frame bytes were still being handed over
    int answered_;             // readable when the server has answered settings asked
    String shown_;
    int locale_;
};

// What the server's answers may hold of our output before the line is dropped.
constexpr std::size_t kMaxOwnBytes = 64 * 1024;

int Rfc2217Line::SendWhatWaits()
{
    while (ownAt_ < own_.size()) {
        const ssize_t put = send(fd_, own_.data() + ownAt_, own_.size() - ownAt_, MSG_NOSIGNAL);
        if (put > 0) {
            ownAt_ += std::size_t(put);
            continue;
        }
        if (put < 0 && !HardError(errno)) break;
        return -1;
    }
    // Empty once all has gone; what is left moves to the front only once it is the smaller part.
    if (ownAt_ == own_.size()) {
        own_.clear();
        ownAt_ = 0;
    } else if (ownAt_ > own_.size() / 2) {
        own_.erase(own_.begin(), own_.begin() + std::ptrdiff_t(ownAt_));
        ownAt_ = 0;
    }
    return 0;
}

String Rfc2217Line::Negotiate(const LineSettings& line, Clock::time_point until)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    own_ = rfc2217::Greeting();
    bool asked = false;
    std::uint8_t chunk[512];
    for (;;) {
        if (SendWhatWaits() < 0) return Why(OpenRefusal::NoRfc2217);
        // Without BINARY the server would stuff a NUL behind every CR of a frame.
        if (decoder_.ComPortOption() == rfc2217::Decoder::ComPort::Refused || decoder_.BinaryRefused())
            return Why(OpenRefusal::NoRfc2217);
        if (!asked && decoder_.ComPortOption() == rfc2217::Decoder::ComPort::Agreed) {
            decoder_.ForgetAnswers();
            const rfc2217::Bytes request = rfc2217::SettingsRequest(line);
            own_.insert(own_.end(), request.begin(), request.end());
            asked = true;
            continue;
        }
        if (asked && decoder_.Confirmed(line)) return {};
        if (asked && decoder_.Answered()) return Why(OpenRefusal::SettingsNotConfirmed);  // with other values
        const int wait = MsUntil(until);
        if (wait == 0) {
            if (!decoder_.HeardTelnet()) return Why(OpenRefusal::NoAnswer);
            return Why(asked ? OpenRefusal::SettingsNotConfirmed : OpenRefusal::NoRfc2217);
        }
        pollfd p{fd_, short(POLLIN | (own_.empty() ? 0 : POLLOUT)), 0};
        if (poll(&p, 1, wait) < 0 && errno != EINTR) return Why(OpenRefusal::NoRfc2217);
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && HardError(errno))) return Why(OpenRefusal::NoRfc2217);  // it hung up on us
        if (n > 0) decoder_.Feed(chunk, int(n), data_, own_);
        data_.clear();  // nothing from before the open
    }
}

bool Rfc2217Line::Ask(const LineSettings& line)
{
    decoder_.ForgetAnswers();
    const rfc2217::Bytes request = rfc2217::SettingsRequest(line);
    own_.insert(own_.end(), request.begin(), request.end());
    asked_ = line;
    if (SendWhatWaits() < 0) return false;
    if (!own_.empty() && writerWake_ >= 0) Signal(writerWake_);
    return true;
}

void Rfc2217Line::Answered()
{
    if (next_ && !gone_ && Ask(*next_)) {
        next_.reset();
        return;
    }
    verdict_ = !gone_ && asked_ && decoder_.Confirmed(*asked_) ? 0 : ceSetParams;
    asked_.reset();
    next_.reset();
    Signal(answered_);
}

// Sent at once; the reader sees the answers, and the GUI thread is woken for them.
int Rfc2217Line::Apply(const LineSettings& line)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    until_ = Clock::now() + kConnectDeadline;
    verdict_ = kSettling;
    if (asked_) {
        next_ = line;
        return kSettling;
    }
    if (!Ask(line)) {
        asked_.reset();
        verdict_ = 0;
        return ceSetParams;
    }
    return kSettling;
}

int Rfc2217Line::Settled()
{
    Drain(answered_);
    const std::lock_guard<std::mutex> guard(mutex_);
    if (verdict_ == kSettling && Clock::now() >= until_) {
        // Answers that come after this are forgotten at the next request.
        asked_.reset();
        next_.reset();
        verdict_ = ceSetParams;
    }
    return verdict_;
}

int Rfc2217Line::Receive(std::uint8_t* buffer, int size)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    if (gone_) return -1;
    raw_.resize(std::size_t(size));
    const ssize_t n = recv(fd_, raw_.data(), raw_.size(), 0);
    if (n == 0 || (n < 0 && HardError(errno))) {
        Went(n == 0 ? 0 : errno);
        gone_ = true;
        if (asked_) Answered();
        return -1;
    }
    if (n < 0) return 0;
    data_.clear();
    const std::size_t before = own_.size();
    decoder_.Feed(raw_.data(), int(n), data_, own_);
    if (data_.empty() && own_.size() == before) {
        const Clock::time_point now = Clock::now();
        if (now - noiseSince_ >= kNoiseWindow) {
            noiseSince_ = now;
            noise_ = 0;
        }
        noise_ += std::size_t(n);
    } else {
        noise_ = 0;
    }
    if (own_.size() - ownAt_ > kMaxOwnBytes) {
        // A server that talks and never reads would have us queue its answers without end.
        lostCause_ = RefusalLine(OpenRefusal::ServerTakesNothing, {shown_}, locale_);
        gone_ = true;
    } else if (own_.size() != before) {
        // A connection that takes no answer is gone; the frame bytes that came with it are not.
        if (SendWhatWaits() < 0)
            gone_ = true;
        else if (!own_.empty() && writerWake_ >= 0)
            Signal(writerWake_);
    }
    if (asked_ && (gone_ || decoder_.Answered())) Answered();
    std::copy(data_.begin(), data_.end(), buffer);  // never more than came
    return data_.empty() && gone_ ? -1 : int(data_.size());
}

int Rfc2217Line::Send(const std::uint8_t* data, int count)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    if (SendWhatWaits() < 0) return -1;
    if (!own_.empty()) return 0;
    rfc2217::Encode(data, count, own_);
    if (SendWhatWaits() < 0) return -1;
    return count;  // the rest of its escaped bytes go before anything else
}

void KeepWatch(int fd)
{
    // A frame goes at once, and a server that vanished without a word is noticed in seconds.
    const int on = 1, idle = 5, interval = 2, count = 3;
    const unsigned userTimeoutMs = 10000;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

// The connected socket, or -1 and the error of the first address tried.
int ConnectTo(const addrinfo* found, Clock::time_point until, int& error)
{
    error = 0;
    int left = 0;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) ++left;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next, --left) {
        if (MsUntil(until) == 0) {
            if (!error) error = ETIMEDOUT;
            break;
        }
        // A silent address leaves time for the next ones (IPv4 behind an unanswered IPv6).
        const Clock::time_point by = Clock::now() + (until - Clock::now()) / left;
        const int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (!error) error = errno;
            continue;
        }
        int err = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do ready = poll(&p, 1, MsUntil(by));
            while (ready < 0 && errno == EINTR);
            socklen_t size = sizeof err;
            if (ready == 0)
                err = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0)
                err = errno;
        }
        if (err == 0) return fd;
        close(fd);
        if (!error) error = err;
    }
    return -1;
}

std::unique_ptr<Line> Connect(const NetworkAddress& address, const LineSettings& line, Clock::time_point until,
                              int locale, String& cause)
{
    const String shown = address.Shown();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc =
        getaddrinfo(address.host.toUtf8().constData(), QByteArray::number(address.port).constData(), &hints, &found);
    if (rc != 0) {
        // Only a name the resolver says is not there is no such host; one it could not ask about
        // says why.
        if (rc == EAI_SYSTEM || rc == EAI_MEMORY || rc == EAI_AGAIN)
            cause = RefusalLine(OpenRefusal::CannotConnect, {shown, QString::fromLocal8Bit(gai_strerror(rc))}, locale);
        else
            cause = RefusalLine(OpenRefusal::NoSuchHost, {address.host}, locale);
        return {};
    }
    int error = 0;
    const int fd = ConnectTo(found, until, error);
    freeaddrinfo(found);
    if (fd < 0) {
        switch (error) {
        case ECONNREFUSED: cause = RefusalLine(OpenRefusal::ConnectionRefused, {shown}, locale); break;
        case ENETUNREACH:
        case EHOSTUNREACH: cause = RefusalLine(OpenRefusal::NoRoute, {shown}, locale); break;
        case ETIMEDOUT: cause = RefusalLine(OpenRefusal::NoAnswer, {shown}, locale); break;
        default: cause = RefusalLine(OpenRefusal::CannotConnect, {shown, SystemReason(error)}, locale); break;
        }
        return {};
    }
    KeepWatch(fd);
    if (!address.rfc2217) return std::make_unique<TcpLine>(fd);
    auto rfc = std::make_unique<Rfc2217Line>(fd, shown, locale);
    cause = rfc->Negotiate(line, until);
    if (!cause.isEmpty()) return {};
    return rfc;
}

}  // namespace

String NetworkAddress::Shown() const
{
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

bool IsNetworkPort(const String& device)
{
    return device.startsWith(kTcpScheme, Qt::CaseInsensitive) || device.startsWith(kRfc2217Scheme, Qt::CaseInsensitive);
}

bool ParseNetworkAddress(const String& device, NetworkAddress& address)
{
    const bool rfc2217 = device.startsWith(kRfc2217Scheme, Qt::CaseInsensitive);
    if (!rfc2217 && !device.startsWith(kTcpScheme, Qt::CaseInsensitive)) return false;
    const String rest = device.mid((rfc2217 ? kRfc2217Scheme : kTcpScheme).size());
    String host, port;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0 || rest.mid(close + 1, 1) != QStringLiteral(":")) return false;
        host = rest.mid(1, close - 1);
        port = rest.mid(close + 2);
    } else {
        const qsizetype colon = rest.indexOf(u':');
        if (colon < 0 || rest.indexOf(u':', colon + 1) >= 0) return false;  // an IPv6 address needs its brackets
        host = rest.left(colon);
        port = rest.mid(colon + 1);
    }
    if (host.isEmpty() || port.isEmpty() || port.size() > 5) return false;
    for (const QChar c : host)
        if (c.isSpace() || c == u'/' || c == u'[' || c == u']') return false;
    int number = 0;
    for (const QChar c : port) {
        if (c < u'0' || c > u'9') return false;
        number = number * 10 + (c.unicode() - u'0');
    }
    if (number < 1 || number > 65535) return false;
    address = {rfc2217, host, number};
    return true;
}

struct Connecting::Attempt {
    std::mutex mutex;
    bool done = false;
    std::unique_ptr<Line> line;
    String cause;
    int doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Attempt()
    {
        if (doneFd >= 0) close(doneFd);
    }
    void Finish(std::unique_ptr<Line> got, const String& why)
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            line = std::move(got);
            cause = why;
            done = true;
        }
        Signal(doneFd);
    }
};

Connecting::Connecting(const NetworkAddress& address, const LineSettings& line)
    : attempt_(std::make_shared<Attempt>()), address_(address), deadline_(Clock::now() + kConnectDeadline)
{
    const int locale = MessageLocaleId();
    try {
        worker_ =
            std::thread([attempt = attempt_, address, line, until = deadline_, locale, slow = Seams().beforeConnect] {
                if (slow) slow();
                String cause;
                std::unique_ptr<Line> got = Connect(address, line, until, locale, cause);
                attempt->Finish(std::move(got), cause);
            });
    } catch (const std::system_error& e) {
        attempt_->Finish({},
                         RefusalLine(OpenRefusal::CannotConnect, {address.Shown(), QString::fromLocal8Bit(e.what())}));
    }
}

Connecting::~Connecting()
{
    // One that is over is collected; one still waiting on the network finishes alone.
    if (!worker_.joinable()) return;
    if (Done())
        worker_.join();
    else
        worker_.detach();
}

int Connecting::DoneFd() const
{
    return attempt_->doneFd;
}

bool Connecting::Done() const
{
    const std::lock_guard<std::mutex> guard(attempt_->mutex);
    return attempt_->done;
}

std::unique_ptr<Line> Connecting::TakeLine(String& cause)
{
    if (worker_.joinable()) worker_.join();  // it has finished, or is about to
    const std::lock_guard<std::mutex> guard(attempt_->mutex);
    cause = attempt_->cause;
    return std::move(attempt_->line);
}

std::unique_ptr<Line> Connecting::Take(String& cause)
{
    if (!Done()) {
        cause = RefusalLine(OpenRefusal::NoAnswer, {address_.Shown()});
        return {};
    }
    return TakeLine(cause);
}
