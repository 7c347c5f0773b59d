#include "comm/CommLink.h"

#include "vcl/System.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kChunk = 4096;

void Drain(int eventFd)
{
    std::uint64_t value;
    [[maybe_unused]] const ssize_t n = read(eventFd, &value, sizeof value);
}

bool LineGone(short revents)
{
    return revents & (POLLHUP | POLLERR | POLLNVAL);
}

bool HardError(int err)
{
    return err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
}

}  // namespace

void Signal(int eventFd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(eventFd, &one, sizeof one);
}

void CommLink::LoseLine()
{
    lost = true;
    Signal(readerWake);
    Signal(writerWake);
}

void CommLink::Finished(std::atomic<bool> CommLink::*done)
{
    {
        const std::lock_guard<std::mutex> guard(doneMutex);
        this->*done = true;
    }
    doneChanged.notify_all();
}

CommLink::~CommLink()
{
    if (reader.joinable()) reader.detach();
    if (writer.joinable()) writer.detach();
    if (fd >= 0) {
        serial_line::Restore(fd, saved);
        if (exclusive) serial_line::SetExclusive(fd, false);
        close(fd);  // also releases the flock
    }
    if (readerWake >= 0) close(readerWake);
    if (writerWake >= 0) close(writerWake);
}

void ReaderLoop(std::shared_ptr<CommLink> link, std::function<void(int)> afterRead, std::function<void()> beforeExit)
{
    std::uint8_t chunk[kChunk];
    while (!link->stop.load()) {
        pollfd fds[2] = {{link->fd, POLLIN, 0}, {link->readerWake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            link->LoseLine();
            break;
        }
        if (fds[1].revents) break;
        if (fds[0].revents & POLLIN) {
            link->receiving = true;
            const ssize_t n = read(link->fd, chunk, sizeof chunk);
            if (n > 0) {
                if (afterRead) afterRead(static_cast<int>(n));
                // Stamped as it comes, so that framing can tell silence on the line from a busy GUI
                // thread; what does not fit is lost.
                link->in->Push(chunk, static_cast<int>(n), GetTickCount());
                link->receiving = false;
                continue;
            }
            link->receiving = false;
            if (n < 0 && HardError(errno)) {  // EIO, ENODEV: the device went away
                link->LoseLine();
                break;
            }
            // Nothing read: another reader of the terminal took it first, or the line hung up.
        }
        if (LineGone(fds[0].revents)) {
            link->LoseLine();
            break;
        }
    }
    if (beforeExit) beforeExit();
    link->Finished(&CommLink::readerDone);
}

void WriterLoop(std::shared_ptr<CommLink> link, std::function<void(int)> afterWrite, std::function<void()> beforeExit)
{
    std::uint8_t chunk[kChunk];
    while (!link->stop.load() && !link->lost.load()) {
        const int waiting = link->out->Waiting();
        pollfd fds[2] = {{link->writerWake, POLLIN, 0}, {link->fd, short(waiting ? POLLOUT : 0), 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            link->LoseLine();
            break;
        }
        if (fds[0].revents) Drain(link->writerWake);
        if (LineGone(fds[1].revents)) {
            link->LoseLine();
            break;
        }
        if (!(fds[1].revents & POLLOUT)) continue;
        const int n = link->out->Peek(chunk, sizeof chunk);
        const ssize_t written = write(link->fd, chunk, static_cast<size_t>(n));
        if (written > 0) {
            if (afterWrite) afterWrite(static_cast<int>(written));
            link->out->Drop(static_cast<int>(written));
        } else if (written < 0 && HardError(errno)) {
            link->LoseLine();
            break;
        }
    }
    if (beforeExit) beforeExit();
    link->Finished(&CommLink::writerDone);
}
