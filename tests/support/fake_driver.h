#pragma once
// A serial driver played through the component's ioctl seam on a real terminal.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <utility>
#include <vector>

// A serial driver as the test wants it: with RS-485 mode or without, clamping the delays it is
// given, with low latency or without, with modem lines or without; everything else goes to the real terminal.
struct FakeDriver {
    bool hasRs485 = true;
    std::uint32_t maxDelay = 1000;
    bool hasSerial = true;
    serial_rs485 rs485{};
    int serialFlags = 0;
    bool hasModemLines = true;
    int modem = 0;                                     // the levels TIOCMGET reads back
    std::vector<std::pair<unsigned long, int>> lines;  // TIOCMBIS and TIOCMBIC, with their bits
    int optionCalls = 0;

    int Call(int fd, unsigned long request, void* arg)
    {
        switch (request) {
        case TIOCGRS485:
        case TIOCSRS485:
            ++optionCalls;
            if (!hasRs485) return errno = ENOTTY, -1;
            if (request == TIOCGRS485) {
                *static_cast<serial_rs485*>(arg) = rs485;
            } else {
                rs485 = *static_cast<serial_rs485*>(arg);
                rs485.delay_rts_before_send = std::min(rs485.delay_rts_before_send, maxDelay);
                rs485.delay_rts_after_send = std::min(rs485.delay_rts_after_send, maxDelay);
            }
            return 0;
        case TIOCGSERIAL:
        case TIOCSSERIAL:
            ++optionCalls;
            if (!hasSerial) return errno = ENOTTY, -1;
            if (request == TIOCGSERIAL)
                static_cast<serial_struct*>(arg)->flags = serialFlags;
            else
                serialFlags = static_cast<serial_struct*>(arg)->flags;
            return 0;
        case TIOCMBIS:
        case TIOCMBIC:
            ++optionCalls;
            if (!hasModemLines) return errno = EINVAL, -1;
            lines.emplace_back(request, *static_cast<int*>(arg));
            modem = request == TIOCMBIS ? modem | *static_cast<int*>(arg) : modem & ~*static_cast<int*>(arg);
            return 0;
        case TIOCMGET:
            if (!hasModemLines) return errno = EINVAL, -1;
            *static_cast<int*>(arg) = modem;
            return 0;
        default: return ioctl(fd, request, arg);
        }
    }
};
