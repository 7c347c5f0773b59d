#include "comm/TerminalLine.h"

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool HardError(int err)
{
    return err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
}

}  // namespace

TerminalLine::~TerminalLine()
{
    if (fd_ < 0) return;
    serial_line::Restore(fd_, saved_);
    if (exclusive_) serial_line::SetExclusive(fd_, false);
    close(fd_);  // also releases the flock
}

bool TerminalLine::SetExclusive()
{
    if (!serial_line::SetExclusive(fd_, true)) return false;
    exclusive_ = true;
    return true;
}

int TerminalLine::Receive(std::uint8_t* buffer, int size)
{
    const ssize_t n = read(fd_, buffer, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    // EIO, ENODEV: the device went away. Nothing read: another reader of the terminal took it
    // first, or the line hung up, which the poll tells.
    return n < 0 && HardError(errno) ? -1 : 0;
}

int TerminalLine::Send(const std::uint8_t* data, int count)
{
    const ssize_t put = write(fd_, data, static_cast<size_t>(count));
    if (put > 0) return static_cast<int>(put);
    return put < 0 && HardError(errno) ? -1 : 0;
}

std::uint64_t TerminalLine::StillToLeave() const
{
    // In the system's output queue, or the last one in the transmitter.
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    if (queued == 0) {
        unsigned int status = 0;
        if (ioctl(fd_, TIOCSERGETLSR, &status) == 0 && !(status & TIOCSER_TEMT)) queued = 1;
    }
    return std::uint64_t(queued);
}

bool TerminalLine::BytesWaiting() const
{
    int pending = 0;
    return ioctl(fd_, FIONREAD, &pending) == 0 && pending > 0;
}
