// termios2 clashes with <termios.h>, so the probe of the line lives apart.
#include <asm/termbits.h>
#include <stdexcept>
#include <sys/ioctl.h>

#include "pty_pair.h"

// Reads the line through its master end, so the slave side need not be opened here. The raw flag
// words are kept beside the decoded fields, for checks the fields do not cover.
LineProbe ProbeLine(int masterFd)
{
    termios2 t{};
    // On a pty master, TCGETS2 reports the slave's settings.
    if (ioctl(masterFd, TCGETS2, &t) != 0) throw std::runtime_error("TCGETS2 failed");
    LineProbe p{};
    p.cflag = t.c_cflag;
    p.iflag = t.c_iflag;
    p.oflag = t.c_oflag;
    p.lflag = t.c_lflag;
    p.ospeed = t.c_ospeed;
    // With BOTHER the speed is the plain number in c_ospeed, not one of the fixed B codes.
    p.baudIsOther = (t.c_cflag & CBAUD) == BOTHER;
    switch (t.c_cflag & CSIZE) {
    case CS5: p.dataBits = 5; break;
    case CS6: p.dataBits = 6; break;
    case CS7: p.dataBits = 7; break;
    default: p.dataBits = 8; break;
    }
    p.parity = t.c_cflag & PARENB;
    p.oddParity = t.c_cflag & PARODD;
    p.stickParity = t.c_cflag & CMSPAR;
    p.twoStopBits = t.c_cflag & CSTOPB;
    p.rtsCts = t.c_cflag & CRTSCTS;
    // True only when flow control is on in both directions.
    p.xonXoff = (t.c_iflag & IXON) && (t.c_iflag & IXOFF);
    // VMIN and VTIME both 0 make a read return at once, even with nothing there.
    p.raw = !(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
            !(t.c_iflag & (ICRNL | INLCR | IGNCR)) && t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
    return p;
}
