#pragma once
// A local terminal as a line: termios for the settings, the system's queues for the rest.

#include "comm/Line.h"
#include "comm/SerialLine.h"

class TerminalLine : public Line {
public:
    // Takes over an open descriptor.
    explicit TerminalLine(int fd) { fd_ = fd; }
    ~TerminalLine() override;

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
    SavedLine saved_;
    bool exclusive_ = false;  // we set TIOCEXCL, and so take it back: a holder's is not ours
};
