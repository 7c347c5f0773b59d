#pragma once
// The line settings of a serial port, and their mapping onto the Linux terminal interface.

enum TParity { ptNoParity, ptOddParity, ptEvenParity, ptMarkParity, ptSpaceParity };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TFlowControl { fcNone, fcRtsCts, fcXonXoff, fcRtsCtsXonXoff };

struct LineSettings {
    int baud = 115200;
    int dataBits = 8;  // 5 to 8
    TParity parity = ptNoParity;
    TStopBits stopBits = sbOneStopBit;
    TFlowControl flow = fcNone;
};

// The line as it was before we changed it, to be put back on close.
struct SavedLine {
    alignas(8) unsigned char raw[64];
    bool valid = false;
};

namespace serial_line {

// Each returns 0 or an error code of the component (7: cannot read, 8: cannot set).
int Save(int fd, SavedLine& saved) noexcept;
// Raw mode (no echo, no line discipline, no CR/LF translation, no signals), reads that never
// wait, and the given rate, framing and flow control, read back to confirm.
int Apply(int fd, const LineSettings& line) noexcept;
void Restore(int fd, const SavedLine& saved) noexcept;
// Throws away what waits in both directions: closing must not wait on a stuck line.
void Flush(int fd) noexcept;
// Refuses further opens of the device; a device that cannot do this is not an error.
bool SetExclusive(int fd, bool exclusive) noexcept;

}  // namespace serial_line
