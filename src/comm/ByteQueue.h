#pragma once
// A bounded byte queue shared by the GUI thread and one of the component's threads. A queue of
// size n holds at most n - 1 bytes; what does not fit is not taken. A stamped queue keeps with
// each byte the moment it was pushed, in microseconds of the monotonic clock; its tick
// (GetTickCount) is that moment in milliseconds, cut to 32 bits.

#include <cstdint>
#include <memory>
#include <mutex>

class ByteQueue {
public:
    // Throws std::bad_alloc when the size cannot be had.
    explicit ByteQueue(int size, bool stamped = false);

    int Size() const noexcept { return static_cast<int>(size_); }
    int Push(const std::uint8_t* data, int count, std::uint64_t stampUs = 0) noexcept;
    // With `ticks`, each byte's tick too, and with `stamps` its moment (0 from a queue without
    // stamps).
    int Pop(std::uint8_t* data, int count, std::uint32_t* ticks = nullptr, std::uint64_t* stamps = nullptr) noexcept;
    // Copies without removing, for a writer that may not get everything out at once.
    int Peek(std::uint8_t* data, int count) const noexcept;
    // The ticks of the oldest waiting bytes, without taking them (0 from a queue without stamps).
    int PeekStamps(std::uint32_t* ticks, int count) const noexcept;
    void Drop(int count) noexcept;
    int Waiting() const noexcept;
    // Moves what is waiting into a queue of another size, keeping what fits, oldest first.
    void Resize(int size);

private:
    int WaitingLocked() const noexcept;
    int CopyOut(std::uint8_t* data, std::uint32_t* ticks, std::uint64_t* stamps, int count) const noexcept;

    mutable std::mutex mutex_;
    // Not zero-filled: a large queue costs no memory until bytes pass through it.
    std::unique_ptr<std::uint8_t[]> ring_;
    std::unique_ptr<std::uint64_t[]> stamps_;  // beside ring_, when stamped
    std::size_t size_;
    std::size_t head_ = 0;  // next byte to take
    std::size_t tail_ = 0;  // next free place
};
