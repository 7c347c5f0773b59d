#include "window/ChartSamples.h"

#include <algorithm>

void ChartSamples::Reset(std::vector<QString> names)
{
    if (names.size() > std::size_t(kSeries)) names.resize(kSeries);
    names_ = std::move(names);
    times_.clear();
    values_.clear();
    times_.shrink_to_fit();
    values_.shrink_to_fit();
}

void ChartSamples::Add(std::int64_t wallMs, const float* values)
{
    if (names_.empty()) return;
    if (times_.empty()) originMs_ = wallMs;
    std::int64_t offset = std::max<std::int64_t>(0, wallMs - originMs_);
    if (!times_.empty()) offset = std::max<std::int64_t>(offset, times_.back());
    if (offset > std::numeric_limits<std::uint32_t>::max()) return;  // 49 days: the chart is full
    times_.push_back(std::uint32_t(offset));
    for (std::size_t s = 0; s < names_.size(); ++s)
        values_.push_back(values ? values[s] : std::numeric_limits<float>::quiet_NaN());
}

std::size_t ChartSamples::LowerBound(std::int64_t wallMs) const
{
    if (times_.empty() || wallMs <= originMs_) return 0;
    const auto offset = std::uint64_t(wallMs - originMs_);
    if (offset > std::numeric_limits<std::uint32_t>::max()) return times_.size();
    return std::size_t(std::lower_bound(times_.begin(), times_.end(), std::uint32_t(offset)) - times_.begin());
}

bool ChartSamples::Range(int series, std::size_t first, std::size_t last, float& low, float& high) const
{
    bool any = false;
    const std::size_t stride = names_.size();
    for (std::size_t i = first; i < last; ++i) {
        const float v = values_[i * stride + std::size_t(series)];
        if (IsGap(v)) continue;
        if (!any) {
            low = high = v;
            any = true;
        } else {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    return any;
}

bool ChartSamples::AnyGap(int series, std::size_t first, std::size_t last) const
{
    const std::size_t stride = names_.size();
    for (std::size_t i = first; i < last; ++i)
        if (IsGap(values_[i * stride + std::size_t(series)])) return true;
    return false;
}
