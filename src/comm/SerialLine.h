#pragma once
// The terminal driver's side of a port: line settings onto a descriptor through termios2, and
// what is put back on close.

#include "comm/LineSettings.h"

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
