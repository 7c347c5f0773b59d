/*
 * Bytes read from one pty master are written to the other by a single background thread, which
 * sleeps in poll until a terminal or an eventfd wakes it. The constructor opens both pairs and
 * both eventfds before it starts that thread. After that, callers signal the thread through stop_
 * and hangUp_, and the destructor joins it before closing descriptors.
 */
#include "NullModem.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

void OpenPair(int& master, int& keep, std::string& path)
{
    char name[256] = {};
    termios raw{};
    // Raw mode keeps the terminal from echoing bytes back or translating line ends and control
    // characters, which would corrupt binary traffic.
    cfmakeraw(&raw);
    if (openpty(&master, &keep, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    // Non-blocking, so a full terminal gives EAGAIN and WriteAll can wait on stop as well.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(keep, F_SETFD, FD_CLOEXEC);
    path = name;
}

// Writes all of it unless the other side is gone; a stalled reader holds the relay back.
void WriteAll(int fd, const std::uint8_t* data, ssize_t n, int stop)
{
    while (n > 0) {
        const ssize_t w = write(fd, data, static_cast<size_t>(n));
        if (w > 0) {
            // A write may be partial: if 1000 of 4096 bytes go out, the next pass sends the
            // remaining 3096.
            data += w;
            n -= w;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return;
        pollfd p[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
        poll(p, 2, 100);
        if (p[1].revents) return;
    }
}

}  // namespace

NullModem::NullModem()
{
    OpenPair(masterA_, keepA_, pathA_);
    OpenPair(masterB_, keepB_, pathB_);
    stop_ = eventfd(0, EFD_CLOEXEC);
    hangUp_ = eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0 || hangUp_ < 0) throw std::runtime_error("eventfd failed");
    relay_ = std::thread([this] { Relay(); });
}

NullModem::~NullModem()
{
    const std::uint64_t one = 1;
    // stop_ is never read back, so it stays readable and ends both a waiting WriteAll and then
    // Relay.
    [[maybe_unused]] const ssize_t n = write(stop_, &one, sizeof one);
    relay_.join();
    for (int fd : {masterA_, masterB_, keepA_, keepB_, stop_, hangUp_})
        if (fd >= 0) close(fd);
}

void NullModem::HangUpA()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(hangUp_, &one, sizeof one);
    while (!hungUp_) usleep(1000);
}

void NullModem::Relay()
{
    std::uint8_t buf[4096];
    for (;;) {
        const int a = masterA_;
        pollfd p[4] = {{a, POLLIN, 0}, {masterB_, POLLIN, 0}, {stop_, POLLIN, 0}, {hangUp_, POLLIN, 0}};
        if (poll(p, 4, -1) < 0 && errno != EINTR) return;
        if (p[2].revents) return;
        if (p[3].revents) {
            std::uint64_t value;
            // Reading resets the counter; otherwise poll would return at once forever.
            [[maybe_unused]] const ssize_t n = read(hangUp_, &value, sizeof value);
            if (masterA_ >= 0) {
                // Closing the master hangs the terminal up for whoever holds it.
                close(keepA_);
                close(masterA_);
                // poll ignores a negative descriptor, and the destructor skips it.
                keepA_ = masterA_ = -1;
            }
            hungUp_ = true;
            continue;
        }
        if (a >= 0 && (p[0].revents & POLLIN)) {
            const ssize_t n = read(a, buf, sizeof buf);
            if (n > 0) WriteAll(masterB_, buf, n, stop_);
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = read(masterB_, buf, sizeof buf);
            // Once A is hung up, bytes from B are still read but dropped.
            if (n > 0 && masterA_ >= 0) WriteAll(masterA_, buf, n, stop_);
        }
    }
}
