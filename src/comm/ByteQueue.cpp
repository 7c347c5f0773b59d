/*
 * Keeps bytes in a ring between head_, the oldest byte, and tail_, the next free place, with an
 * optional second ring of stamps at the same indexes. Push writes at the tail; Pop and the peeks
 * read through one shared copy routine, and only taking or dropping moves the head. The public
 * calls that touch the indexes lock mutex_, while the private helpers expect it to be held
 * already.
 */
#include "comm/ByteQueue.h"

#include "comm/CommSeams.h"

#include <algorithm>
#include <new>

namespace {

// Plain new leaves the elements unset, where make_unique would clear them and so touch the whole
// ring.
template <class T> std::unique_ptr<T[]> Allocate(std::size_t size)
{
    std::unique_ptr<T[]> ring(new (std::nothrow) T[size]);
    if (!ring) throw std::bad_alloc();
    return ring;
}

// A ring of 2 is the smallest that holds a byte, so 0 or a negative size becomes 2. The hook sees
// the size as asked, before that.
std::size_t RingSize(int size)
{
    if (Seams().queueAllocation) Seams().queueAllocation(size);
    return static_cast<std::size_t>(std::max(size, 2));
}

}  // namespace

ByteQueue::ByteQueue(int size, bool stamped)
    : ring_(Allocate<std::uint8_t>(RingSize(size))),
      stamps_(stamped ? Allocate<std::uint64_t>(RingSize(size)) : nullptr), size_(RingSize(size))
{
}

// Adding n first keeps the unsigned subtraction from going below zero: with n 8, head 6 and tail
// 2, (2 + 8 - 6) % 8 is 4.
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

int ByteQueue::Push(const std::uint8_t* data, int count, std::uint64_t stampUs) noexcept
{
    if (count <= 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = size_;
    // One place stays free, so that head equal to tail can only mean empty. With n 8 and 5 waiting
    // there is room for 2, and a push of 4 returns 2.
    const int room = static_cast<int>(n) - 1 - WaitingLocked();
    const int take = std::min(count, room);
    for (int i = 0; i < take; ++i) {
        ring_[tail_] = data[i];
        if (stamps_) stamps_[tail_] = stampUs;
        tail_ = (tail_ + 1) % n;
    }
    return take;
}

// Null outputs are skipped. The callers rule out a negative count, which would otherwise come back
// as a negative result.
int ByteQueue::CopyOut(std::uint8_t* data, std::uint32_t* ticks, std::uint64_t* stamps, int count) const noexcept
{
    const int take = std::min(count, WaitingLocked());
    const std::size_t n = size_;
    for (int i = 0; i < take; ++i) {
        const std::size_t at = (head_ + static_cast<std::size_t>(i)) % n;
        if (data) data[i] = ring_[at];
        const std::uint64_t stamp = stamps_ ? stamps_[at] : 0;
        if (ticks) ticks[i] = static_cast<std::uint32_t>(stamp / 1000u);
        if (stamps) stamps[i] = stamp;
    }
    return take;
}

int ByteQueue::Peek(std::uint8_t* data, int count) const noexcept
{
    if (count <= 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyOut(data, nullptr, nullptr, count);
}

int ByteQueue::PeekStamps(std::uint32_t* ticks, int count) const noexcept
{
    if (count <= 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyOut(nullptr, ticks, nullptr, count);
}

int ByteQueue::Pop(std::uint8_t* data, int count, std::uint32_t* ticks, std::uint64_t* stamps) noexcept
{
    if (count <= 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const int take = CopyOut(data, ticks, stamps, count);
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
    // Allocating before the lock means that a bad_alloc leaves the queue untouched, and that the
    // other thread does not wait for the allocation.
    const std::size_t freshSize = RingSize(size);
    std::unique_ptr<std::uint8_t[]> fresh = Allocate<std::uint8_t>(freshSize);
    std::unique_ptr<std::uint64_t[]> freshStamps = stamps_ ? Allocate<std::uint64_t>(freshSize) : nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // Shrinking to 8 with 10 bytes waiting keeps the oldest 7 and loses the newest 3.
    const int keep = std::min(WaitingLocked(), static_cast<int>(freshSize) - 1);
    // Must come before the swaps and the new size_ and head_, since it reads the old ring through
    // them.
    CopyOut(fresh.get(), nullptr, freshStamps.get(), keep);
    ring_.swap(fresh);
    stamps_.swap(freshStamps);
    size_ = freshSize;
    head_ = 0;
    tail_ = static_cast<std::size_t>(keep);
}
