// termios2 gives every rate, the table's 14400 or 56000 as well as any typed one, through BOTHER.
// <asm/termbits.h> clashes with <termios.h>, so this file alone speaks to the terminal driver.
#include "comm/SerialLine.h"
#include "comm/CommError.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace serial_line {
namespace {

// Save and Restore copy a whole termios2 through the raw bytes, so a kernel struct that outgrew
// them must stop the build instead of overrunning the buffer.
static_assert(sizeof(termios2) <= sizeof(SavedLine::raw), "saved line too small");

struct SpeedCode {
    int rate;
    unsigned code;
};

const SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},         {200, B200},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// A rate outside the table, such as 14400, yields BOTHER, which tells the kernel to take the
// number from c_ispeed and c_ospeed; Apply fills those in either way.
unsigned SpeedFlags(int rate)
{
    for (const SpeedCode& s : kSpeeds)
        if (s.rate == rate) return s.code;
    return BOTHER;
}

unsigned DataBitsFlags(int bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

unsigned ParityFlags(TParity parity)
{
    // CMSPAR makes the parity bit constant, and PARODD then chooses its level: set for mark, clear
    // for space.
    switch (parity) {
    case ptOddParity: return PARENB | PARODD;
    case ptEvenParity: return PARENB;
    case ptMarkParity: return PARENB | CMSPAR | PARODD;
    case ptSpaceParity: return PARENB | CMSPAR;
    case ptNoParity: break;
    }
    return 0;
}

// Linux knows 1.5 stop bits only as CSTOPB with 5 data bits.
bool StopBitsFlags(TStopBits stop, int dataBits, unsigned& flags)
{
    switch (stop) {
    case sbOneStopBit: flags = 0; return true;
    case sbTwoStopBits: flags = CSTOPB; return true;
    // With 8 data bits CSTOPB would mean two stop bits, so the false result makes Apply refuse
    // before it touches the port.
    case sbOne5StopBits: flags = CSTOPB; return dataBits == 5;
    }
    return false;
}

void FlowFlags(TFlowControl flow, termios2& t)
{
    // Bits are only added here; Apply has to clear the old flow control first.
    if (flow == fcRtsCts || flow == fcRtsCtsXonXoff) t.c_cflag |= CRTSCTS;
    if (flow == fcXonXoff || flow == fcRtsCtsXonXoff) t.c_iflag |= IXON | IXOFF;
}

bool CloseEnough(unsigned got, int wanted)
{
    // Real UARTs may settle on the nearest rate their divisor allows.
    const long diff = static_cast<long>(got) - wanted;
    // Up to 3 % off passes: for 115200, a reported 117647 gives 2447 * 100 = 244700, below 345600.
    return (diff < 0 ? -diff : diff) * 100 <= static_cast<long>(wanted) * 3;
}

// A pseudo-terminal has no framing: its driver always reports 8 data bits without parity.
bool IsPseudoTerminal(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;  // Unix98 pty slaves
}

}  // namespace

int Save(int fd, SavedLine& saved) noexcept
{
    termios2 t{};
    // On failure `valid` is left as it was, so a fresh SavedLine stays unusable and Restore does
    // nothing with it.
    if (ioctl(fd, TCGETS2, &t) < 0) return ceGetParams;
    std::memcpy(saved.raw, &t, sizeof t);
    saved.valid = true;
    return 0;
}

int Apply(int fd, const LineSettings& line) noexcept
{
    if (line.baud <= 0 || line.dataBits < 5 || line.dataBits > 8) return ceSetParams;
    unsigned stopFlags = 0;
    if (!StopBitsFlags(line.stopBits, line.dataBits, stopFlags)) return ceSetParams;

    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) < 0) return ceGetParams;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // The shifted CBAUD clears the separate input rate; left at zero, input follows the output
    // rate.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    const unsigned frame = DataBitsFlags(line.dataBits) | ParityFlags(line.parity) | stopFlags;
    // CLOCAL ignores the modem's carrier line, and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD | frame | SpeedFlags(line.baud);
    FlowFlags(line.flow, t);
    t.c_ispeed = t.c_ospeed = static_cast<unsigned>(line.baud);
    // With both at zero a read returns at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &t) < 0) return ceSetParams;

    // A driver may accept the call and still settle on other values, so success is judged by what
    // it reports back.
    termios2 back{};
    if (ioctl(fd, TCGETS2, &back) < 0) return ceGetParams;
    // On a pseudo-terminal, size and PARENB are left out: 7 data bits with even parity read back
    // as 8 without, and still pass.
    const unsigned mask = IsPseudoTerminal(fd) ? PARODD | CMSPAR | CSTOPB : CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    if ((back.c_cflag & mask) != (frame & mask) || !CloseEnough(back.c_ospeed, line.baud)) return ceSetParams;
    return 0;
}

void Restore(int fd, const SavedLine& saved) noexcept
{
    if (!saved.valid) return;
    termios2 t{};
    std::memcpy(&t, saved.raw, sizeof t);
    ioctl(fd, TCSETS2, &t);
}

void Flush(int fd) noexcept
{
    // Drops both input not yet read and output not yet sent.
    ioctl(fd, TCFLSH, TCIOFLUSH);
}

bool SetExclusive(int fd, bool exclusive) noexcept
{
    if (ioctl(fd, exclusive ? TIOCEXCL : TIOCNXCL) == 0) return true;
    // True here means only that nothing went wrong: a driver without the call leaves the port open
    // to others.
    return errno == ENOTTY || errno == EINVAL;  // not every driver has it
}

}  // namespace serial_line
