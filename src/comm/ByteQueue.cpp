#include "comm/ByteQueue.h"

#include <algorithm>
#include <new>

namespace {

std::unique_ptr<std::uint8_t[]> Allocate(std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> ring(new (std::nothrow) std::uint8_t[size]);
    if (!ring) throw std::bad_alloc();
    return ring;
}

}  // namespace

ByteQueue::ByteQueue(int size)
    : ring_(Allocate(static_cast<std::size_t>(std::max(size, 2)))), size_(static_cast<std::size_t>(std::max(size, 2)))
{
}

int ByteQueue::WaitingLocked() const noexcept
{
    const std::size_t n = size_;
    return static_cast<int>((tail_ + n - head_) % n);
}

int ByteQueue::Waiting() const noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    return WaitingLocked();
}

int ByteQueue::Push(const std::uint8_t* data, int count) noexcept
{
    if (count <= 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = size_;
    const int room = static_cast<int>(n) - 1 - WaitingLocked();
    const int take = std::min(count, room);
    for (int i = 0; i < take; ++i) {
        ring_[tail_] = data[i];
        tail_ = (tail_ + 1) % n;
    }
    return take;
}

int ByteQueue::CopyOut(std::uint8_t* data, int count) const noexcept
{
    const int take = std::min(count, WaitingLocked());
    const std::size_t n = size_;
    for (int i = 0; i < take; ++i) data[i] = ring_[(head_ + static_cast<std::size_t>(i)) % n];
    return take;
}

int ByteQueue::Peek(std::uint8_t* data, int count) const noexcept
{
    if (count <= 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyOut(data, count);
}

int ByteQueue::Pop(std::uint8_t* data, int count) noexcept
{
    if (count <= 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const int take = CopyOut(data, count);
    head_ = (head_ + static_cast<std::size_t>(take)) % size_;
    return take;
}

void ByteQueue::Drop(int count) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int take = std::min(std::max(count, 0), WaitingLocked());
    head_ = (head_ + static_cast<std::size_t>(take)) % size_;
}

void ByteQueue::Resize(int size)
{
    const std::size_t freshSize = static_cast<std::size_t>(std::max(size, 2));
    std::unique_ptr<std::uint8_t[]> fresh = Allocate(freshSize);
    std::lock_guard<std::mutex> lock(mutex_);
    const int keep = std::min(WaitingLocked(), static_cast<int>(freshSize) - 1);
    CopyOut(fresh.get(), keep);
    ring_.swap(fresh);
    size_ = freshSize;
    head_ = 0;
    tail_ = static_cast<std::size_t>(keep);
}
