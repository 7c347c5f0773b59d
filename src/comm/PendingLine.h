#pragma once
// A line being made: over at once for a terminal, once its connection is made for a network
// line. Asked on the GUI thread only.

#include "comm/Line.h"
#include "vcl/System.h"

#include <chrono>
#include <memory>

// An open under way: over at once for a terminal, once its connection is made for a network
// line.
class PendingLine {
public:
    virtual ~PendingLine() = default;
    // Readable once it is over; -1 when nothing will say so (over already, or only its deadline).
    virtual int DoneFd() const = 0;
    virtual bool Done() const = 0;
    // By when it is over at the latest.
    virtual std::chrono::steady_clock::time_point Deadline() const = 0;
    // The line, or none and why not (OpenRefusal's line): one not over yet had no answer in time.
    virtual std::unique_ptr<Line> Take(String& cause) = 0;
};
