#pragma once
// A local terminal as a line: termios for the settings, the system's queues for the rest.

#include "comm/Line.h"
#include "comm/PortOptions.h"
#include "comm/SerialLine.h"

#include <cstdint>
#include <functional>
#include <linux/serial.h>

// What the driver kept of the options asked, as it read back.
struct DriverKept {
    bool rs485 = false;  // asked, and in RS-485 mode
    std::uint32_t rs485Flags = 0;
    int rs485DelayBeforeMs = 0, rs485DelayAfterMs = 0;
    bool lowLatencyAsked = false;
    bool lowLatency = false;                      // asked and set; a driver that cannot opens all the same
    bool dtrRefused = false, rtsRefused = false;  // a level asked that the driver did not set
};

class TerminalLine : public Line {
public:
    using Ioctl = std::function<int(int fd, unsigned long request, void* arg)>;
    // Takes over an open descriptor; the driver's option ioctls go through `ioctl` where given.
    explicit TerminalLine(int fd, Ioctl ioctl = {}) : ioctl_(std::move(ioctl)) { fd_ = fd; }
    ~TerminalLine() override;

    // The port's options, after its settings: empty, or the line that says why the port cannot
    // have them (no RS-485 mode). What is changed here is put back at close.
    String ApplyOptions(const PortOptions& options, const String& device);
    const DriverKept& Kept() const { return kept_; }

    // Saves the line as it is, to be put back at close; 0 or code 7.
    int Save() { return serial_line::Save(fd_, saved_); }
    // Keeps other users out; one that cannot be had on this driver is no error.
    bool SetExclusive();

    int Apply(const LineSettings& line) override { return serial_line::Apply(fd_, line); }
    int Receive(std::uint8_t* buffer, int size) override;
    int Send(const std::uint8_t* data, int count) override;
    std::uint64_t StillToLeave() const override;
    bool BytesWaiting() const override;
    void Flush() override { serial_line::Flush(fd_); }

private:
    int Driver(unsigned long request, void* arg) const;

    SavedLine saved_;
    bool exclusive_ = false;  // we set TIOCEXCL, and so take it back: a holder's is not ours
    Ioctl ioctl_;
    DriverKept kept_;
    bool rs485Changed_ = false, serialChanged_ = false;
    serial_rs485 savedRs485_{};
    serial_struct savedSerial_{};
};
