#include "comm/TerminalLine.h"

#include "comm/CommError.h"

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

TerminalLine::~TerminalLine()
{
    if (fd_ < 0) return;
    // What the options changed, as the driver had it before.
    if (rs485Changed_) Driver(TIOCSRS485, &savedRs485_);
    if (serialChanged_) Driver(TIOCSSERIAL, &savedSerial_);
    serial_line::Restore(fd_, saved_);
    if (exclusive_) serial_line::SetExclusive(fd_, false);
    close(fd_);  // also releases the flock
}

int TerminalLine::Driver(unsigned long request, void* arg) const
{
    return ioctl_ ? ioctl_(fd_, request, arg) : ioctl(fd_, request, arg);
}

String TerminalLine::ApplyOptions(const PortOptions& options, const String& device)
{
    if (options.rs485) {
        serial_rs485 rs485{};
        if (Driver(TIOCGRS485, &rs485) != 0) return RefusalLine(OpenRefusal::NoRs485Mode, {device});
        savedRs485_ = rs485;
        // The bits these options do not speak of (bus termination, RS-422) stay as they were.
        constexpr std::uint32_t kOurs =
            SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX;
        rs485.flags = (rs485.flags & ~kOurs) | SER_RS485_ENABLED |
                      (options.rs485RtsOnSend ? SER_RS485_RTS_ON_SEND : 0) |
                      (options.rs485RtsAfterSend ? SER_RS485_RTS_AFTER_SEND : 0) |
                      (options.rs485RxDuringTx ? SER_RS485_RX_DURING_TX : 0);
        rs485.delay_rts_before_send = std::uint32_t(options.rs485DelayBeforeMs);
        rs485.delay_rts_after_send = std::uint32_t(options.rs485DelayAfterMs);
        if (Driver(TIOCSRS485, &rs485) != 0) return RefusalLine(OpenRefusal::NoRs485Mode, {device});
        rs485Changed_ = true;
        serial_rs485 back{};
        if (Driver(TIOCGRS485, &back) != 0 || !(back.flags & SER_RS485_ENABLED))
            return RefusalLine(OpenRefusal::NoRs485Mode, {device});
        kept_.rs485 = true;
        kept_.rs485Flags = back.flags;
        kept_.rs485DelayBeforeMs = int(back.delay_rts_before_send);
        kept_.rs485DelayAfterMs = int(back.delay_rts_after_send);
    }
    if (options.lowLatency) {
        // A driver without it (most pseudo-terminals and some adapters) opens all the same.
        kept_.lowLatencyAsked = true;
        serial_struct serial{};
        if (Driver(TIOCGSERIAL, &serial) == 0) {
            savedSerial_ = serial;
            serial.flags |= ASYNC_LOW_LATENCY;
            if (Driver(TIOCSSERIAL, &serial) == 0) {
                serialChanged_ = true;
                serial_struct back{};
                kept_.lowLatency = Driver(TIOCGSERIAL, &back) == 0 && (back.flags & ASYNC_LOW_LATENCY);
            }
        }
    }
    // Before anything is sent: a board that resets on DTR, a transceiver that RTS enables.
    // A driver without modem lines (a pseudo-terminal) opens all the same, and it is said.
    const auto level = [&](const std::optional<bool>& wanted, int bit, bool& refused) {
        if (!wanted) return;
        int status = 0;
        refused = Driver(*wanted ? TIOCMBIS : TIOCMBIC, &bit) != 0 || Driver(TIOCMGET, &status) != 0 ||
                  bool(status & bit) != *wanted;
    };
    level(options.dtr, TIOCM_DTR, kept_.dtrRefused);
    if (!options.rs485) level(options.rts, TIOCM_RTS, kept_.rtsRefused);  // in RS-485 mode RTS is the kernel's
    return {};
}

bool TerminalLine::SetExclusive()
{
    // Another's, which root gets past: not ours to take back at close.
    int already = 0;
    if (ioctl(fd_, TIOCGEXCL, &already) == 0 && already) return true;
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
