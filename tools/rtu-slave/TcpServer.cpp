/*
 * Relays bytes both ways between one TCP client and a terminal, without looking at frame
 * boundaries. The constructor does everything that can fail (parsing, listening, opening the
 * terminal, creating the stop event) and starts the thread last, so Serve finds each descriptor
 * ready. From then on Serve alone reads and writes the terminal and owns the client socket, which
 * is why no lock is needed. The destructor signals the event, joins the thread and only then
 * closes the shared descriptors.
 */
#include "TcpServer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into an
// error return instead of SIGPIPE, and false tells Serve to drop the client.
bool SendAll(int fd, const std::uint8_t* data, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = send(fd, data, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (w > 0) {
            data += w;
            n -= w;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// A full terminal is waited for, never spun on; one that stays full a second drops the rest.
void WriteAll(int fd, const std::uint8_t* data, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, data, static_cast<size_t>(n));
        if (w > 0) {
            data += w;
            n -= w;
        } else if (w < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return;
        } else if (w < 0 && errno != EINTR) {
            return;
        }
    }
}

}  // namespace

bool SplitHostPort(const std::string& address, std::string& host, std::string& port)
{
    if (!address.empty() && address[0] == '[') {
        const std::size_t close = address.find(']');
        // For "[::1]:502" the bracket closes at index 4, so the host is the 3 characters from
        // index 1, "::1", and the port starts at index 6.
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') return false;
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
    } else {
        const std::size_t colon = address.find(':');
        // A second colon means an IPv6 address without brackets, where host and port cannot be
        // told apart.
        if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos) return false;
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    return !host.empty() && !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
}

TcpServer::TcpServer(const std::string& address, const std::string& terminal)
{
    std::string host, port;
    if (!SplitHostPort(address, host, port)) throw std::runtime_error("not HOST:PORT: " + address);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found))
        throw std::runtime_error(address + ": " + gai_strerror(rc));
    int error = 0;
    // The first address that both binds and listens wins; the loop ends once listener_ is set.
    for (const addrinfo* ai = found; ai && listener_ < 0; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // back on the same port at once
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 4) == 0) {
            listener_ = fd;
        } else {
            error = errno;
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (listener_ < 0) throw std::runtime_error(address + ": " + std::strerror(error));

    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // Port 0 lets the kernel choose, so the real port has to be read back from the socket.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
    const int actual = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                   : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    const bool v6 = host.find(':') != std::string::npos;
    url_ = "tcp://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(actual);

    line_ = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line_ < 0) {
        const int err = errno;
        // A constructor that throws never gets its destructor run, so descriptors opened so far
        // are closed by hand.
        close(listener_);
        throw std::runtime_error(terminal + ": " + std::strerror(err));
    }
    termios raw{};
    tcgetattr(line_, &raw);
    // Raw mode stops the terminal from echoing, translating or line-buffering bytes, which would
    // corrupt binary frames.
    cfmakeraw(&raw);
    tcsetattr(line_, TCSANOW, &raw);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) {
        close(listener_);
        close(line_);
        throw std::runtime_error("eventfd failed");
    }
    thread_ = std::thread([this] { Serve(); });
}

TcpServer::~TcpServer()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // Makes stop_ readable, which wakes the poll in Serve; that poll has no timeout of its
        // own.
        [[maybe_unused]] const ssize_t n = write(stop_, &one, sizeof one);
        thread_.join();
    }
    for (const int fd : {listener_, line_, stop_})
        if (fd >= 0) close(fd);
}

void TcpServer::Serve()
{
    int client = -1;
    std::uint8_t chunk[4096];
    for (;;) {
        // The client comes last so that a count of 3 leaves its slot out while nobody is
        // connected.
        pollfd p[4] = {{stop_, POLLIN, 0}, {listener_, POLLIN, 0}, {line_, POLLIN, 0}, {client, POLLIN, 0}};
        if (poll(p, client >= 0 ? 4 : 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[0].revents) break;
        if (p[1].revents & POLLIN) {
            const int next = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (next >= 0) {
                if (client >= 0) close(client);
                client = next;
                const int on = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                // p[3] still describes the previous client, so poll again before reading; terminal
                // data left unread is reported again.
                continue;
            }
        }
        if (p[2].revents & POLLIN) {
            // The slave's reply; with nobody connected it goes nowhere, as on a bus.
            const ssize_t n = read(line_, chunk, sizeof chunk);
            if (n > 0 && client >= 0 && !SendAll(client, chunk, n)) {
                close(client);
                client = -1;
            }
        }
        // The client is checked again because a failed send just above may have closed it.
        if (client >= 0 && (p[3].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = recv(client, chunk, sizeof chunk, 0);
            if (n > 0) {
                WriteAll(line_, chunk, n);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(client);
                client = -1;
            }
        }
    }
    if (client >= 0) close(client);
}
