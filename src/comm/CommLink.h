#pragma once
// An open port's line: the descriptor, the two queues, and the reader and writer threads that
// move bytes between them. The threads touch nothing else, and never a widget.

#include "comm/ByteQueue.h"
#include "comm/Line.h"
#include "comm/PortUsers.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Wakes the thread that polls the event descriptor, and takes the wake-up back.
void Signal(int eventFd);
void Drain(int eventFd);

// When the bytes of one Write went onto the line, as far as the writer can know: its first byte
// when the writer handed it to the system, its last once the system's output queue and the
// transmitter had nothing left of it. Bytes are numbered from 0 at each open.
struct SentMark {
    std::uint64_t id = 0;  // numbered from 1 at each open
    std::uint64_t begin = 0, end = 0;
    std::uint64_t firstUs = 0, lastUs = 0;  // MonotonicMicros; 0 while not known
    bool started = false;                   // the bytes before it had left: its first byte was on its way
    bool done = false;                      // its times are final; 0 where they will never be known
};

// What the two threads share with the component. The last owner closes the descriptors, so a
// thread that outlives a close never touches a descriptor number that was reused meanwhile.
struct CommLink {
    std::unique_ptr<Line> line;
    int readerWake = -1;    // readable once the reader is to stop
    int writerWake = -1;    // readable when output is queued or the writer is to stop
    int lostEvent = -1;     // readable once the line is lost, for the component's own thread
    int arrivedEvent = -1;  // readable once bytes have come into `in`, where the port is told so
    std::shared_ptr<ByteQueue> in, out;
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> receiving{false};  // the reader has bytes in hand that are not in `in` yet
    std::thread reader, writer;

    // The marks of the Writes, oldest first; the writer fills in their times.
    std::mutex marksMutex;
    std::deque<SentMark> marks;
    std::uint64_t queued = 0;   // bytes queued for the writer since the open
    std::uint64_t written = 0;  // of them, handed to the system
    std::uint64_t lastMark = 0;
    // Queues bytes for the writer with their mark, and returns how many were taken.
    int QueueOut(const std::uint8_t* data, int count);
    // The writer handed the next `count` bytes of `out` to the system at `at`; they leave the
    // queue under the marks' lock, so that the count and the queue always agree.
    void Handed(int count, std::uint64_t at);
    // Every byte before `upTo` has left the line at `at`. True while a handed byte waits for it.
    bool Drained(std::uint64_t upTo, std::uint64_t at);
    // The output queue takes another size; the marks of what it drops lose their times.
    void ResizeOut(int size);
    PortLock lock;  // goes with the last owner, after the descriptor is closed

    // A line that hears its own writes (a two-wire adapter): what comes back first and equals
    // what was written, in order, within the time it takes on the line and 50 ms, is dropped.
    // What matches so far is held back, and let go as it came at the first byte that differs,
    // or once the time is over: an echo that never comes loses nothing.
    bool dropEcho = false;                      // set before the threads start
    std::atomic<std::uint64_t> characterNs{0};  // one character, at the settings in force
    std::mutex echoMutex;
    std::deque<std::uint8_t> echo;        // written, its echo still to come
    std::uint64_t echoDueUs = 0;          // by when the rest of it must have come
    std::uint64_t lineFreeUs = 0;         // when what was handed so far has left
    std::vector<std::uint8_t> heldBytes;  // of the echo so far, held back
    std::vector<std::uint64_t> heldStamps;
    // The writer hands `count` bytes to the line at `handedUs`.
    void ExpectEcho(const std::uint8_t* data, int count, std::uint64_t handedUs);
    // The last `count` of them, `characters` on the line, did not go after all.
    void RetractEcho(int count, int characters);
    // The line is gone: what is held is kept.
    void ReleaseEcho();
    bool HoldingEcho();
    // The reader took `count` bytes at `at`: what is no echo goes into `in`.
    void TakeWithoutEcho(const std::uint8_t* data, int count, std::uint64_t at);
    // The time for the rest of the echo is over by `now`: what is held goes into `in`. The
    // milliseconds until then otherwise, or -1 while nothing is held.
    int EchoWaitMs(std::uint64_t now);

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
// The writer: what waits in `out` goes onto the line as fast as the line takes it, and the
// marks learn when their bytes left. `afterWrite` sees the size of every write once it is done.
void WriterLoop(std::shared_ptr<CommLink> link, std::function<void(int)> afterWrite, std::function<void()> beforeExit);
