#pragma once
// What a poll repeats and how often: one of the main window's requests, as its button sends it,
// every interval, a number of times or until stopped.

#include "vcl/System.h"

#include <cstdint>

enum class PollGroup : std::uint8_t { Read01, Read02, Read03, Read04, Write05, Write06, Write10, Free, FreeCrc };
constexpr int kPollGroupCount = 9;

struct PollPlan {
    PollGroup group = PollGroup::Read03;
    std::int64_t intervalMs = 1000;
    std::uint64_t count = 0;  // 0: until stopped
};

// The command line's name of a group: 01 ... 10, free, freecrc.
const char* PollGroupKey(PollGroup group);
// "GROUP[:INTERVAL_MS[:COUNT]]"; false with the reason in `error`.
bool ParsePollPlan(const String& text, PollPlan& plan, String& error);
