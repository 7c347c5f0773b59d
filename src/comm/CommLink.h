#pragma once
// An open port's line: the descriptor, the two queues, and the reader and writer threads that
// move bytes between them. The threads touch nothing else, and never a widget.

#include "comm/ByteQueue.h"
#include "comm/PortUsers.h"
#include "comm/SerialLine.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Wakes the thread that polls the event descriptor.
void Signal(int eventFd);

// What the two threads share with the component. The last owner closes the descriptors, so a
// thread that outlives a close never touches a descriptor number that was reused meanwhile.
struct CommLink {
    int fd = -1;
    int readerWake = -1;  // readable once the reader is to stop
    int writerWake = -1;  // readable when output is queued or the writer is to stop
    SavedLine saved;
    bool exclusive = false;  // we set TIOCEXCL, and so take it back: a holder's is not ours
    std::shared_ptr<ByteQueue> in, out;
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> receiving{false};  // the reader has bytes in hand that are not in `in` yet
    std::thread reader, writer;
    PortLock lock;  // goes with the last owner, after the descriptor is closed

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    // Set under doneMutex. Atomic as well: ThreadSanitizer does not see a timed wait take the
    // mutex back (pthread_cond_clockwait), and would report the predicate's reads.
    std::atomic<bool> readerDone{false};
    std::atomic<bool> writerDone{false};

    // Either thread that sees the line go away stops the other one too.
    void LoseLine();
    void Finished(std::atomic<bool> CommLink::*done);
    ~CommLink();
};

// The reader: what the line sends goes into `in`, stamped with its arrival tick; what does not
// fit is lost. `afterRead` sees the size of every read first.
void ReaderLoop(std::shared_ptr<CommLink> link, std::function<void(int)> afterRead, std::function<void()> beforeExit);
// The writer: what waits in `out` goes onto the line as fast as the line takes it. `afterWrite`
// sees the size of every write once it is done.
void WriterLoop(std::shared_ptr<CommLink> link, std::function<void(int)> afterWrite, std::function<void()> beforeExit);
