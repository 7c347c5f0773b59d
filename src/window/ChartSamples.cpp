/*
 * Keeps samples in flat arrays and answers what a range of them holds. Reset fixes the names and
 * with them the stride: the value of series s in sample i lies at i * names + s. Add appends a
 * sample and folds its values into one Block per series for each 64 samples; Summary reads the
 * whole blocks and leaves the loose ends to Scan. Times never descend, which the binary search in
 * LowerBound needs.
 */
#include "window/ChartSamples.h"

#include <algorithm>

void ChartSamples::Reset(std::vector<QString> names)
{
    if (names.size() > std::size_t(kSeries)) names.resize(kSeries);
    names_ = std::move(names);
    times_.clear();
    values_.clear();
    blocks_.clear();
    times_.shrink_to_fit();
    values_.shrink_to_fit();
    blocks_.shrink_to_fit();
}

void ChartSamples::Add(std::int64_t wallMs, const float* values)
{
    if (names_.empty()) return;
    if (times_.empty()) originMs_ = wallMs;
    std::int64_t offset = std::max<std::int64_t>(0, wallMs - originMs_);
    // A clock set back must not make times_ descend, so such a sample takes the time of the last
    // one.
    if (!times_.empty()) offset = std::max<std::int64_t>(offset, times_.back());
    if (offset > std::numeric_limits<std::uint32_t>::max()) return;  // 49 days: the chart is full
    const std::size_t index = times_.size();
    times_.push_back(std::uint32_t(offset));
    // Samples 0, 64, 128 and so on open a new row of blocks, one per series. With 3 series, sample
    // 130 belongs to row 2, which starts at blocks_[6].
    if (index % kBlock == 0) blocks_.resize(blocks_.size() + names_.size(), Block{0, 0, false, false});
    Block* block = &blocks_[index / kBlock * names_.size()];
    for (std::size_t s = 0; s < names_.size(); ++s) {
        const float v = values ? values[s] : std::numeric_limits<float>::quiet_NaN();
        values_.push_back(v);
        Block& b = block[s];
        if (IsGap(v)) {
            b.gap = true;
        } else if (!b.any) {
            b.low = b.high = v;
            b.any = true;
        } else {
            b.low = std::min(b.low, v);
            b.high = std::max(b.high, v);
        }
    }
}

std::size_t ChartSamples::LowerBound(std::int64_t wallMs) const
{
    if (times_.empty() || wallMs <= originMs_) return 0;
    const auto offset = std::uint64_t(wallMs - originMs_);
    // The cast below would wrap such an offset to a small one and find an early sample.
    if (offset > std::numeric_limits<std::uint32_t>::max()) return times_.size();
    return std::size_t(std::lower_bound(times_.begin(), times_.end(), std::uint32_t(offset)) - times_.begin());
}

void ChartSamples::Scan(int series, std::size_t first, std::size_t last, Stretch& into) const
{
    const std::size_t stride = names_.size();
    for (std::size_t i = first; i < last; ++i) {
        const float v = values_[i * stride + std::size_t(series)];
        if (IsGap(v)) {
            into.gap = true;
        } else if (!into.any) {
            into.low = into.high = into.first = into.last = v;
            into.any = true;
        } else {
            into.low = std::min(into.low, v);
            into.high = std::max(into.high, v);
            into.last = v;
        }
    }
}

ChartSamples::Stretch ChartSamples::Summary(int series, std::size_t first, std::size_t last) const
{
    Stretch s;
    last = std::min(last, times_.size());
    if (first >= last) return s;
    // Rounds inward to block borders: samples 10 to 199 give blocks 1 and 2, with 10 to 63 and 192
    // to 199 left to scan.
    const std::size_t wholeFrom = (first + kBlock - 1) / kBlock, wholeTo = last / kBlock;
    if (wholeFrom >= wholeTo) {
        Scan(series, first, last, s);
        return s;
    }
    Scan(series, first, wholeFrom * kBlock, s);
    Scan(series, wholeTo * kBlock, last, s);
    for (std::size_t b = wholeFrom; b < wholeTo; ++b) {
        const Block& block = blocks_[b * names_.size() + std::size_t(series)];
        s.gap = s.gap || block.gap;
        if (!block.any) continue;
        s.low = s.any ? std::min(s.low, block.low) : block.low;
        s.high = s.any ? std::max(s.high, block.high) : block.high;
        s.any = true;
    }
    // Blocks keep no first or last, and the scans saw only the loose ends, so both are looked up
    // again.
    if (!s.any) return s;
    // The ends, which lie next to a value but for gaps.
    for (std::size_t i = first; i < last; ++i)
        if (!IsGap(Value(series, i))) {
            s.first = Value(series, i);
            break;
        }
    for (std::size_t i = last; i-- > first;)
        if (!IsGap(Value(series, i))) {
            s.last = Value(series, i);
            break;
        }
    return s;
}
