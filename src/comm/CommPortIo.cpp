// Reading and writing an open port: the queues the threads fill and empty, and when what was
// written left the line.
#include "comm/CommLink.h"
#include "comm/CommPort.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace {

// The queue of an open port takes its new size at once. With the port closed the size is tried
// now all the same, so that one that cannot be had is refused where it is set, as code 1.
void ResizeQueue(ByteQueue* queue, int size, bool stamped)
{
    try {
        if (queue)
            queue->Resize(size);
        else
            ByteQueue trial(size, stamped);
    } catch (const std::bad_alloc&) {
        throw EComm32Error(ceOutOfMemory, String());
    }
}

}  // namespace

void TCommPort::SetInBufSize(int size)
{
    ResizeQueue(link_ ? link_->in.get() : nullptr, size, true);
    inBufSize_ = size;
}

void TCommPort::SetOutBufSize(int size)
{
    if (link_) {
        try {
            link_->ResizeOut(size);
        } catch (const std::bad_alloc&) {
            throw EComm32Error(ceOutOfMemory, String());
        }
    } else {
        ResizeQueue(nullptr, size, false);
    }
    outBufSize_ = size;
}

int TCommPort::Read(void* buffer, int count, std::uint32_t* arrivals, std::uint64_t* stamps)
{
    if (!link_) return 0;
    return link_->in->Pop(static_cast<std::uint8_t*>(buffer), count, arrivals, stamps);
}

int TCommPort::Write(const void* buffer, int count, std::uint64_t* mark)
{
    if (mark) *mark = 0;
    if (!link_ || LineLost()) return 0;
    const int taken = link_->QueueOut(static_cast<const std::uint8_t*>(buffer), count);
    if (taken <= 0) return taken;
    if (mark) *mark = LastWriteMark();  // only this thread writes: the newest mark is this one's
    Signal(link_->writerWake);
    return taken;
}

std::uint64_t TCommPort::LastWriteMark() const
{
    if (!link_) return 0;
    const std::lock_guard<std::mutex> guard(link_->marksMutex);
    return link_->lastMark;
}

void TCommPort::TakeSentTimes(std::vector<SentTimes>& times, std::uint64_t leftBy)
{
    times.clear();
    if (!link_) return;
    const std::lock_guard<std::mutex> guard(link_->marksMutex);
    while (!link_->marks.empty()) {
        const SentMark& mark = link_->marks.front();
        const bool gone = leftBy != 0 && mark.firstUs != 0 && mark.firstUs <= leftBy;
        if (!mark.done && !gone) break;
        if (mark.done)
            times.push_back({mark.id, mark.firstUs, mark.lastUs});
        else
            times.push_back({mark.id, mark.firstUs, std::max(mark.firstUs, leftBy)});
        link_->marks.pop_front();
    }
}

int TCommPort::PeekArrivals(std::uint32_t* arrivals, int count) const
{
    return link_ ? link_->in->PeekStamps(arrivals, count) : 0;
}

bool TCommPort::BytesArriving() const
{
    if (!link_ || LineLost()) return false;
    // The system's buffer first: bytes the reader takes from it meanwhile are in its hands until
    // they are in the queue.
    return link_->line->BytesWaiting() || link_->receiving;
}

int TCommPort::InQueueCount() const
{
    return link_ ? link_->in->Waiting() : 0;
}

int TCommPort::OutQueueCount() const
{
    return link_ ? link_->out->Waiting() : 0;
}
