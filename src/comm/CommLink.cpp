#include "comm/CommLink.h"

#include "vcl/System.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kChunk = 4096;
// Marks nobody takes are let go, oldest first, beyond this many.
constexpr std::size_t kMaxMarks = 4096;

// How long the writer waits before it looks again at output that is leaving: soon at first, as
// a frame takes a few milliseconds, then less often, for a line held by flow control.
int DrainPollMs(int looks)
{
    return std::min(1 + looks / 8, 10);
}

bool LineGone(short revents)
{
    return revents & (POLLHUP | POLLERR | POLLNVAL);
}

void ReadWhatIsLeft(CommLink& link, std::uint8_t* chunk, int size)
{
    for (int n; (n = link.line->Receive(chunk, size)) > 0;) {
        if (link.dropEcho)
            link.TakeWithoutEcho(chunk, n, MonotonicMicros());
        else
            link.in->Push(chunk, n, MonotonicMicros());
    }
}

}  // namespace

void Drain(int eventFd)
{
    std::uint64_t value;
    [[maybe_unused]] const ssize_t n = read(eventFd, &value, sizeof value);
}

void Signal(int eventFd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(eventFd, &one, sizeof one);
}

void CommLink::LoseLine()
{
    lost = true;
    Signal(readerWake);
    Signal(writerWake);
    if (lostEvent >= 0) Signal(lostEvent);
}

void CommLink::Finished(std::atomic<bool> CommLink::*done)
{
    {
        const std::lock_guard<std::mutex> guard(doneMutex);
        this->*done = true;
    }
    doneChanged.notify_all();
}

int CommLink::QueueOut(const std::uint8_t* data, int count)
{
    // The writer cannot hand the bytes over before their mark is there: it notes them under the
    // same lock.
    const std::lock_guard<std::mutex> guard(marksMutex);
    const int taken = out->Push(data, count);
    if (taken <= 0) return 0;
    SentMark mark;
    mark.id = ++lastMark;
    mark.begin = queued;
    mark.end = queued += std::uint64_t(taken);
    marks.push_back(mark);
    if (marks.size() > kMaxMarks) marks.pop_front();
    return taken;
}

void CommLink::Handed(int count, std::uint64_t at)
{
    const std::lock_guard<std::mutex> guard(marksMutex);
    out->Drop(count);
    const std::uint64_t from = written, to = written + std::uint64_t(count);
    written = to;
    for (SentMark& mark : marks)
        if (!mark.done && mark.firstUs == 0 && mark.begin >= from && mark.begin < to) mark.firstUs = at;
}

bool CommLink::Drained(std::uint64_t upTo, std::uint64_t at)
{
    const std::lock_guard<std::mutex> guard(marksMutex);
    bool waiting = false;
    for (SentMark& mark : marks) {
        if (mark.done || mark.firstUs == 0) continue;
        // Handed behind bytes still in the system's queue, its first byte left once they had.
        if (!mark.started && upTo >= mark.begin) {
            mark.started = true;
            mark.firstUs = std::max(mark.firstUs, at);
        }
        if (mark.end <= upTo) {
            mark.lastUs = std::max(at, mark.firstUs);
            mark.done = true;
        } else {
            waiting = true;
        }
    }
    return waiting;
}

void CommLink::ResizeOut(int size)
{
    const std::lock_guard<std::mutex> guard(marksMutex);
    out->Resize(size);
    queued = written + std::uint64_t(out->Waiting());
    // It keeps the oldest bytes, so the marks of what it keeps still count right; those of what
    // it drops will never be timed.
    for (SentMark& mark : marks)
        if (!mark.done && mark.end > queued) {
            mark.firstUs = mark.lastUs = 0;
            mark.done = true;
        }
}

namespace {

// Into the queue with their own arrival times, in order.
void PushHeld(ByteQueue& in, std::vector<std::uint8_t>& bytes, std::vector<std::uint64_t>& stamps)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) in.Push(&bytes[i], 1, stamps[i]);
    bytes.clear();
    stamps.clear();
}

}  // namespace

void CommLink::ExpectEcho(const std::uint8_t* data, int count, std::uint64_t handedUs)
{
    constexpr std::uint64_t kEchoSlackUs = 50000;
    const std::lock_guard<std::mutex> guard(echoMutex);
    // What never came back of an earlier write is not waited for behind this one; what came of
    // it stays.
    if (!echo.empty() && handedUs > echoDueUs) {
        PushHeld(*in, heldBytes, heldStamps);
        echo.clear();
        receiving = false;
    }
    echo.insert(echo.end(), data, data + count);
    // Behind what the system still has to send: the line is free once that has gone.
    const std::uint64_t takesUs = std::uint64_t(count) * characterNs.load() / 1000;
    lineFreeUs = std::max(lineFreeUs, handedUs) + takesUs;
    echoDueUs = lineFreeUs + kEchoSlackUs;
}

void CommLink::TakeWithoutEcho(const std::uint8_t* data, int count, std::uint64_t at)
{
    const std::lock_guard<std::mutex> guard(echoMutex);
    int kept = 0;  // from `data + count - kept` on, the bytes to queue as they came
    auto queueKept = [&](int end) {
        if (kept > 0) in->Push(data + end - kept, kept, at);
        kept = 0;
    };
    for (int i = 0; i < count; ++i) {
        if (!echo.empty() && at > echoDueUs) {
            queueKept(i);
            PushHeld(*in, heldBytes, heldStamps);
            echo.clear();
        }
        if (echo.empty()) {
            ++kept;
            continue;
        }
        if (heldBytes.size() < echo.size() && data[i] == echo[heldBytes.size()]) {
            queueKept(i);
            heldBytes.push_back(data[i]);
            heldStamps.push_back(at);
            if (heldBytes.size() == echo.size()) {  // all of it came back: it goes
                heldBytes.clear();
                heldStamps.clear();
                echo.clear();
            }
            continue;
        }
        // Another byte: a collision, or no echo at all. What was held stays, and all after it.
        queueKept(i);
        PushHeld(*in, heldBytes, heldStamps);
        echo.clear();
        ++kept;
    }
    queueKept(count);
    receiving = !heldBytes.empty();
}

void CommLink::RetractEcho(int count, int characters)
{
    const std::lock_guard<std::mutex> guard(echoMutex);
    for (; count > 0 && echo.size() > heldBytes.size(); --count) echo.pop_back();
    lineFreeUs -= std::min(lineFreeUs, std::uint64_t(characters) * characterNs.load() / 1000);
    // What went may have come back whole already.
    if (!heldBytes.empty() && heldBytes.size() == echo.size()) {
        heldBytes.clear();
        heldStamps.clear();
        echo.clear();
        receiving = false;
    }
}

void CommLink::ReleaseEcho()
{
    const std::lock_guard<std::mutex> guard(echoMutex);
    PushHeld(*in, heldBytes, heldStamps);
    echo.clear();
}

bool CommLink::HoldingEcho()
{
    const std::lock_guard<std::mutex> guard(echoMutex);
    return !heldBytes.empty();
}

int CommLink::EchoWaitMs(std::uint64_t now)
{
    const std::lock_guard<std::mutex> guard(echoMutex);
    if (heldBytes.empty()) return -1;
    if (now < echoDueUs) return int((echoDueUs - now + 999) / 1000);
    PushHeld(*in, heldBytes, heldStamps);
    echo.clear();
    receiving = false;
    return -1;
}

CommLink::~CommLink()
{
    if (reader.joinable()) reader.detach();
    if (writer.joinable()) writer.detach();
    line.reset();  // before the lock goes
    if (readerWake >= 0) close(readerWake);
    if (writerWake >= 0) close(writerWake);
    if (lostEvent >= 0) close(lostEvent);
    if (arrivedEvent >= 0) close(arrivedEvent);
}

void ReaderLoop(std::shared_ptr<CommLink> link, std::function<void(int)> afterRead, std::function<void()> beforeExit)
{
    std::uint8_t chunk[kChunk];
    while (!link->stop.load()) {
        pollfd fds[2] = {{link->line->Fd(), POLLIN, 0}, {link->readerWake, POLLIN, 0}};
        const int echoWait = link->dropEcho ? link->EchoWaitMs(MonotonicMicros()) : -1;
        if (poll(fds, 2, echoWait) < 0) {
            if (errno == EINTR) continue;
            link->LoseLine();
            break;
        }
        if (fds[1].revents) {
            // Lost by the writer's hand (a reset connection): what had come is still read.
            if (!link->stop.load() && link->lost.load()) ReadWhatIsLeft(*link, chunk, sizeof chunk);
            break;
        }
        if (fds[0].revents & POLLIN) {
            link->receiving = true;
            const int n = link->line->Receive(chunk, sizeof chunk);
            if (n > 0) {
                // Stamped as it comes, so that framing can tell silence on the line from a busy GUI
                // thread; what does not fit is lost.
                const std::uint64_t arrived = MonotonicMicros();
                if (afterRead) afterRead(n);
                if (link->dropEcho) {
                    link->TakeWithoutEcho(chunk, n, arrived);  // bytes held back stay arriving
                } else {
                    link->in->Push(chunk, n, arrived);
                    link->receiving = false;
                }
                if (link->arrivedEvent >= 0) Signal(link->arrivedEvent);
                continue;
            }
            link->receiving = link->dropEcho && link->HoldingEcho();
            if (n < 0) {  // the device went away, or the server closed the connection
                link->LoseLine();
                break;
            }
            if (const int quiet = link->line->QuietMs(); quiet > 0) {
                pollfd wake{link->readerWake, POLLIN, 0};  // a stop or a loss still ends it at once
                poll(&wake, 1, quiet);
                continue;
            }
        }
        if (LineGone(fds[0].revents)) {
            link->LoseLine();
            break;
        }
    }
    // What was held back as an echo that is not over is kept: the line went before it could be.
    if (link->dropEcho) link->ReleaseEcho();
    if (beforeExit) beforeExit();
    link->Finished(&CommLink::readerDone);
}

void WriterLoop(std::shared_ptr<CommLink> link, std::function<void(int)> afterWrite, std::function<void()> beforeExit)
{
    std::uint8_t chunk[kChunk];
    bool leaving = false;  // bytes of a mark are on their way out
    int looks = 0;
    while (!link->stop.load() && !link->lost.load()) {
        if (leaving) {
            std::uint64_t written;
            {
                const std::lock_guard<std::mutex> guard(link->marksMutex);
                written = link->written;
            }
            const std::uint64_t left = written - std::min(written, link->line->StillToLeave());
            leaving = link->Drained(left, MonotonicMicros());
            looks = leaving ? looks + 1 : 0;
        }
        const bool own = link->line->OwnOutputWaiting();
        const int waiting = link->out->Waiting();
        pollfd fds[2] = {{link->writerWake, POLLIN, 0}, {link->line->Fd(), short(waiting || own ? POLLOUT : 0), 0}};
        if (poll(fds, 2, leaving ? DrainPollMs(looks) : -1) < 0) {
            if (errno == EINTR) continue;
            link->LoseLine();
            break;
        }
        if (fds[0].revents) Drain(link->writerWake);
        if (LineGone(fds[1].revents)) {
            link->LoseLine();
            break;
        }
        if (!(fds[1].revents & POLLOUT)) continue;
        // What the line itself has to say goes first: frame bytes wait behind it.
        if (own && link->line->SendOwn() < 0) {
            link->LoseLine();
            break;
        }
        if (waiting == 0 || link->line->OwnOutputWaiting()) continue;
        const int n = link->out->Peek(chunk, sizeof chunk);
        const std::uint64_t handed = MonotonicMicros();
        if (link->dropEcho) link->ExpectEcho(chunk, n, handed);  // before its echo can come
        const int put = link->line->Send(chunk, n);
        if (link->dropEcho && put < n) link->RetractEcho(n - std::max(put, 0), n - std::max(put, 0));
        if (put > 0) {
            if (afterWrite) afterWrite(put);
            link->Handed(put, handed);
            leaving = true;
        } else if (put < 0) {
            link->LoseLine();
            break;
        }
    }
    if (beforeExit) beforeExit();
    link->Finished(&CommLink::writerDone);
}
