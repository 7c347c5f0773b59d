#pragma once
// What the reader and writer threads and the component need of a line, whatever stands behind
// it: a local terminal, a raw TCP connection to a serial device server, or RFC 2217. The threads
// poll the descriptor and move bytes through Receive and Send; nothing above them knows which
// line they have.

#include "comm/LineSettings.h"
#include "vcl/System.h"

#include <cerrno>
#include <cstdint>

// Whether an error of a read or write means the line is gone, rather than "not now".
inline bool HardError(int err)
{
    return err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
}

// Apply's answer for settings asked of the other side and not confirmed yet.
constexpr int kSettling = -1;

class Line {
public:
    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    // Puts back what the open changed and closes the descriptor.
    virtual ~Line() = default;

    // The descriptor to poll, readable when Receive has something and writable when Send can go.
    int Fd() const { return fd_; }
    // The rate, framing and flow control: 0 once in force, the component's code (7, 8), or
    // kSettling for a line whose other side confirms them later (Settled says). Called on the
    // GUI thread while the threads run; never waits.
    virtual int Apply(const LineSettings& line) = 0;
    // What became of the last Apply that was kSettling: kSettling still, 0, or the code. GUI
    // thread.
    virtual int Settled() { return 0; }
    // Readable when Settled may have changed; -1 for a line that never settles later.
    virtual int SettledFd() const { return -1; }
    // Frame bytes, as the device sent them, into `buffer`: how many, 0 for none now, or -1 once
    // the line is gone. Reader thread only.
    virtual int Receive(std::uint8_t* buffer, int size) = 0;
    // Takes up to `count` frame bytes for the line: how many, 0 when it has no room now, or -1
    // once the line is gone. Writer thread only.
    virtual int Send(const std::uint8_t* data, int count) = 0;
    // Whether the line has bytes of its own to send before any more frame bytes (a protocol's
    // answers and escapes), and sends what it can of them; -1 once the line is gone.
    virtual bool OwnOutputWaiting() const { return false; }
    virtual int SendOwn() { return 0; }
    // How many bytes sent are still to leave; a line that cannot tell has none.
    virtual std::uint64_t StillToLeave() const = 0;
    // Whether bytes have come that Receive has not taken yet.
    virtual bool BytesWaiting() const = 0;
    // How long the reader leaves the line unread before it looks again, after a Receive that gave
    // nothing: a far side that sends only what asks for no answer is heard at a bounded pace.
    virtual int QuietMs() const { return 0; }
    // Why the line went, once it is gone, where it is known: dropped by this side, closed by the
    // other, an error of the system. Empty where nothing tells.
    virtual String LostCause() const { return {}; }
    // Throws away what waits in both directions, where the line can: a close must not wait.
    virtual void Flush() {}
    // The event that wakes the writer, for a line that finds bytes of its own to send.
    void WakeWriterWith(int eventFd) { writerWake_ = eventFd; }

protected:
    int fd_ = -1;
    int writerWake_ = -1;
};
