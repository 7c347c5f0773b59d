#include "window/CaptureFile.h"

#include "modbus/Traffic.h"
#include "vcl/Dialogs.h"
#include "vcl/Events.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kReaderLookMs = 200;

QString SystemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

CaptureFile::CaptureFile() : Writer([](int fd, const char* data, size_t size) { return write(fd, data, size); })
{
    retry_.setInterval(kReaderLookMs);
    QObject::connect(&retry_, &QTimer::timeout, [this] { TryReader(); });
}

CaptureFile::~CaptureFile()
{
    writable_.reset();
    if (fd_ >= 0) close(fd_);
}

bool CaptureFile::Open(const String& path)
{
    path_ = path;
    const QByteArray name = QFile::encodeName(path);
    // A link of someone else's is not followed for writing: in a shared folder it would lead our
    // rows wherever its owner points it. Anything else at the name is never a link by the time
    // it is opened.
    struct stat at {};
    const bool link = lstat(name.constData(), &at) == 0 && S_ISLNK(at.st_mode);
    if (link && at.st_uid != geteuid()) {
        Fail(SystemWords(EACCES));
        return false;
    }
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW);
    const int fd = open(name.constData(), flags, 0666);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (error == ENXIO && stat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            // A FIFO that nobody reads: opened once someone does, the rows kept meanwhile.
            waitingForReader_ = true;
            pipe_ = true;
            pending_ = modbus::TrafficLog::CsvHeader().toUtf8() + '\n';
            retry_.start();
            Tell(QCoreApplication::translate("Capture",
                                             "The capture file %1 is a pipe that nobody reads yet: its rows are "
                                             "written once a reader opens it")
                     .arg(path_));
            return true;
        }
        Fail(SystemWords(error));
        return false;
    }
    if (link) {
        // The link looked at is the one opened through.
        struct stat now {};
        if (lstat(name.constData(), &now) != 0 || now.st_ino != at.st_ino || now.st_dev != at.st_dev ||
            now.st_uid != geteuid()) {
            close(fd);
            Fail(SystemWords(EACCES));
            return false;
        }
    }
    return Take(fd);
}

bool CaptureFile::Take(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        close(fd);
        Fail(QCoreApplication::translate("Capture", "not a regular file or a pipe"));
        return false;
    }
    fd_ = fd;
    pipe_ = S_ISFIFO(st.st_mode);
    if (pipe_) {
        writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        writable_->setEnabled(false);
        QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { Flush(); });
        if (!waitingForReader_) pending_ = modbus::TrafficLog::CsvHeader().toUtf8() + '\n';
        waitingForReader_ = false;
        Flush();
        return fd_ >= 0;
    }
    // A regular file blocks no more than a disk does.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    if (st.st_size == 0) Write(modbus::TrafficLog::CsvHeader());
    return fd_ >= 0;
}

void CaptureFile::TryReader()
{
    const int fd = open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENXIO) Fail(SystemWords(errno));
        return;
    }
    retry_.stop();
    Take(fd);
}

void CaptureFile::Write(const QString& row)
{
    if (!IsOpen()) return;
    const QByteArray line = row.toUtf8() + '\n';
    if (pipe_) {
        if (pending_.size() - pendingAt_ + line.size() > kPipeBacklog) {
            Fail(waitingForReader_ ? QCoreApplication::translate("Capture", "no reader has opened the pipe")
                                   : QCoreApplication::translate("Capture", "its reader does not keep up"));
            return;
        }
        pending_ += line;
        if (!waitingForReader_) Flush();
        return;
    }
    // One write a row; what a short write (a full disk) left of the row is cut away again.
    struct stat st {};
    const off_t end = fstat(fd_, &st) == 0 ? st.st_size : -1;
    const ssize_t n = Writer(fd_, line.constData(), size_t(line.size()));
    if (n == line.size()) return;
    int error = n < 0 ? errno : ENOSPC;
    if (n > 0) {
        // The rest, once, for the system's own words on why it stopped.
        const ssize_t more = Writer(fd_, line.constData() + n, size_t(line.size() - n));
        if (more == line.size() - n) return;
        if (more < 0) error = errno;
    }
    if (n > 0 && end >= 0) {
        [[maybe_unused]] const int cut = ftruncate(fd_, end);
    }
    Fail(SystemWords(error));
}

void CaptureFile::Flush()
{
    while (fd_ >= 0 && pendingAt_ < pending_.size()) {
        const ssize_t n = Writer(fd_, pending_.constData() + pendingAt_, size_t(pending_.size() - pendingAt_));
        if (n > 0) {
            pendingAt_ += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            writable_->setEnabled(true);  // the reader is behind: on when it has taken some
            return;
        } else {
            Fail(SystemWords(n < 0 ? errno : EIO));
            return;
        }
    }
    pending_.clear();
    pendingAt_ = 0;
    if (writable_) writable_->setEnabled(false);
}

void CaptureFile::Fail(const QString& reason)
{
    writable_.reset();
    retry_.stop();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    waitingForReader_ = false;
    pending_.clear();
    pendingAt_ = 0;
    Tell(QCoreApplication::translate("Capture", "Cannot write the capture file %1: %2").arg(path_, reason));
}

void CaptureFile::Tell(const QString& text)
{
    std::fprintf(stderr, "vezizoreza: %s\n", text.toLocal8Bit().constData());
    if (OnTell) {
        OnTell(text);
        return;
    }
    // Not from inside a hand-over of the receive path: the box waits for the event loop.
    QTimer::singleShot(0, [text] { Dispatch([&] { ShowMessage(text); }); });
}
