/*
 * Plays the far end of a serial line: the test holds the pseudo-terminal's master, and the
 * component opens the slave by its path or through a link in a temporary folder. The master does
 * not block, so the reads and the full write wait in poll instead. PortMap writes a settings file
 * with a Ports section.
 */
#include "pty_pair.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

PtyPair::PtyPair()
{
    int slave = -1;
    char name[256] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    slavePath_ = name;
    close(slave);  // the component opens its own
    link_ = dir_.filePath(QStringLiteral("tty"));
    if (!dir_.isValid() || !QFile::link(QString::fromStdString(slavePath_), link_))
        throw std::runtime_error("cannot link the terminal");
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);  // programs the tests start are not the line's other end
}

PtyPair::~PtyPair()
{
    CloseMaster();
}

// Takes the link away before the terminal goes. A second call, such as the destructor's, finds
// master_ at -1 and closes nothing.
void PtyPair::CloseMaster()
{
    QFile::remove(link_);
    if (master_ >= 0) close(master_);
    master_ = -1;
}

// Returns only when every byte is taken, going on after a partial write. There is no deadline:
// once the terminal's buffer is full, something must read the slave.
void PtyPair::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (errno == EAGAIN) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            throw std::runtime_error("write to the master failed");
        }
    }
}

// One attempt only: what does not fit is dropped, and a failure is ignored.
void PtyPair::TryWrite(const QByteArray& bytes)
{
    [[maybe_unused]] const ssize_t n = write(master_, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// May return fewer bytes at the deadline, or more than count, since a read takes whatever waits:
// with count 8, chunks of 5 and 6 give 11.
QByteArray PtyPair::Read(int count, std::chrono::milliseconds deadline)
{
    QByteArray got;
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buf[4096];
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{master_, POLLIN, 0};
        // Short waits of 20 ms let the loop check the deadline on a silent line.
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) got.append(buf, n);
    }
    return got;
}

// The quiet time starts anew after each chunk: with 50 ms, bytes coming every 30 ms keep it
// reading.
QByteArray PtyPair::ReadUntilQuiet(std::chrono::milliseconds quiet)
{
    QByteArray got;
    char buf[4096];
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return got;
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, n);
    }
}

PortMap::PortMap(const QByteArray& portsSection)
{
    QFile file(File());
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the port map");
    // The section header is added here, so portsSection holds just the entries. The file is
    // flushed when it closes at the end of the constructor.
    file.write("[Ports]\n" + portsSection);
}
