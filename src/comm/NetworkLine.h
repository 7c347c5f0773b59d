#pragma once
// Ports behind a serial device server: tcp://HOST:PORT carries the frame bytes and nothing else,
// rfc2217://HOST:PORT the telnet extension that also sets the remote port. HOST is a name, an
// IPv4 address or an IPv6 address in brackets. The connection is made on a thread of its own,
// within a deadline, and says when it is over by a descriptor: the GUI thread never waits on
// the network.

#include "comm/Line.h"
#include "comm/LineSettings.h"
#include "comm/PendingLine.h"
#include "vcl/System.h"

#include <chrono>
#include <memory>
#include <thread>

constexpr auto kConnectDeadline = std::chrono::seconds(3);

struct NetworkAddress {
    bool rfc2217 = false;
    String host;  // without brackets
    int port = 0;
    // "HOST:PORT" as the user wrote it, brackets and all.
    String Shown() const;
};

// Whether a Ports entry names a network port: it begins with tcp:// or rfc2217://, any case.
bool IsNetworkPort(const String& device);
// What such an entry names; false when it has no valid host and port.
bool ParseNetworkAddress(const String& device, NetworkAddress& address);

// A connection being made, to a line ready for the threads or to the reason there is none.
class Connecting : public PendingLine {
public:
    // Starts at once, with `line` for an RFC 2217 server's port.
    Connecting(const NetworkAddress& address, const LineSettings& line);
    // A connection not taken is let go; an attempt still under way finishes alone.
    ~Connecting() override;
    Connecting(const Connecting&) = delete;
    Connecting& operator=(const Connecting&) = delete;

    // Readable once the attempt is over.
    int DoneFd() const override;
    bool Done() const override;
    // The line, or none and why: an attempt not over yet has had no answer in time.
    std::unique_ptr<Line> Take(String& cause) override;
    // By when the attempt is over, a little past its own deadline for the thread to say so.
    std::chrono::steady_clock::time_point Deadline() const override
    {
        return deadline_ + std::chrono::milliseconds(250);
    }

    struct Attempt;

private:
    // Once done: the line, or none and the line that says why (OpenRefusal's text).
    std::unique_ptr<Line> TakeLine(String& cause);

    std::shared_ptr<Attempt> attempt_;
    std::thread worker_;
    NetworkAddress address_;
    std::chrono::steady_clock::time_point deadline_;
};
