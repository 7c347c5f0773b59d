#pragma once
// The values a chart draws over time, kept compactly for a day of fast polling: a time in
// milliseconds from the first sample and one float per value, with NaN where a reply was missing
// or bad. No object per sample.

#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

class ChartSamples {
public:
    static constexpr int kSeries = 8;

    // Starts anew with these values' names (at most kSeries).
    void Reset(std::vector<QString> names);
    int Series() const { return int(names_.size()); }
    const QString& Name(int series) const { return names_[std::size_t(series)]; }

    // A sample of every value at `wallMs` (the wall clock): `values` holds Series() of them, or
    // is null for a gap in all. Times go forward: an earlier one is taken as the last.
    void Add(std::int64_t wallMs, const float* values);
    std::size_t Count() const { return times_.size(); }
    std::int64_t WallMs(std::size_t i) const { return originMs_ + times_[i]; }
    float Value(int series, std::size_t i) const { return values_[i * names_.size() + std::size_t(series)]; }
    static bool IsGap(float v) { return std::isnan(v); }

    // The first sample at or after `wallMs`.
    std::size_t LowerBound(std::int64_t wallMs) const;

    // What samples [first, last) hold of a value: its least and greatest, its first and last
    // that are not gaps, and whether a gap is among them. Whole blocks of samples are taken
    // from their summaries, so a long stretch costs little more than a short one.
    struct Stretch {
        float low = 0, high = 0, first = 0, last = 0;
        bool any = false;  // a value that is not a gap
        bool gap = false;
    };
    Stretch Summary(int series, std::size_t first, std::size_t last) const;

    // Bytes held, for the bench.
    std::size_t Bytes() const
    {
        return times_.capacity() * sizeof(std::uint32_t) + values_.capacity() * sizeof(float) +
               blocks_.capacity() * sizeof(Block);
    }

private:
    static constexpr std::size_t kBlock = 64;
    struct Block {
        float low, high;
        bool any, gap;
    };
    void Scan(int series, std::size_t first, std::size_t last, Stretch& into) const;

    std::vector<QString> names_;
    std::int64_t originMs_ = 0;
    std::vector<std::uint32_t> times_;  // from originMs_
    std::vector<float> values_;         // Series() per sample
    std::vector<Block> blocks_;         // Series() per kBlock samples
};
