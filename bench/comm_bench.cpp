// The serial-port component on a pseudo-terminal pair: bytes per second with 255-byte frames
// at the table's highest rate, both ways, and the CPU the component takes on an idle open line.
// A pty does not pace bytes at the line rate, so the figures measure the component itself.
#include "bench_util.h"
#include "comm/ZuCommDevice.h"
#include "support/port_source.h"
#include "support/pty_pair.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv)
{
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int frames = 20000;
    PtyPair pty;
    PortMap map("COM9=" + pty.Path() + "\n");
    TZuCommDevice device(nullptr);
    device.PortMapSource = PortsFrom(map.File());
    device.SetPortNo(9);
    device.SetBaud(br256000);
    device.SetActive(true);

    QByteArray frame(255, '\0');
    for (int i = 0; i < frame.size(); ++i) frame[i] = char(i);

    // Out: Write frames as fast as the queue takes them; the test end reads them.
    auto start = Clock::now();
    std::thread drain([&] { pty.Read(frames * 255, std::chrono::seconds(60)); });
    for (int sent = 0, at = 0; sent < frames;) {
        // Write takes what fits; the rest of the frame goes on the next call.
        at += device.Write(frame.constData() + at, 255 - at);
        if (at == 255) {
            ++sent;
            at = 0;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    drain.join();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("write: %d frames of 255 bytes in %.3f s = %.1f MB/s\n", frames, secs, frames * 255 / secs / 1e6);

    // In: the other end sends frames; Read takes them as the poller would.
    start = Clock::now();
    std::thread feed([&] {
        for (int i = 0; i < frames; ++i) pty.Write(frame);
    });
    long got = 0;
    char buf[4096];
    // A full input queue loses bytes by design; the loop ends after a quiet spell.
    auto lastByte = Clock::now();
    while (got < long(frames) * 255 && Clock::now() - lastByte < std::chrono::milliseconds(500)) {
        const int n = device.Read(buf, sizeof buf);
        got += n;
        if (n > 0)
            lastByte = Clock::now();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    feed.join();
    secs = std::chrono::duration<double>(lastByte - start).count();
    std::printf("read:  %ld bytes in %.3f s = %.1f MB/s, %ld lost to a full input queue\n", got, secs, got / secs / 1e6,
                long(frames) * 255 - got);

    // In, paced as a real line at 256000 bit/s (10 bits a byte): nothing may be lost.
    const int paced = 200;
    const auto perFrame = std::chrono::microseconds(255 * 10 * 1000000LL / 256000);
    std::thread pacedFeed([&] {
        auto next = Clock::now();
        for (int i = 0; i < paced; ++i) {
            pty.Write(frame);
            next += perFrame;
            std::this_thread::sleep_until(next);
        }
    });
    got = 0;
    lastByte = Clock::now();
    while (got < long(paced) * 255 && Clock::now() - lastByte < std::chrono::milliseconds(500)) {
        const int n = device.Read(buf, sizeof buf);
        got += n;
        if (n > 0) lastByte = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pacedFeed.join();
    std::printf("read at the line rate: %ld of %ld bytes, %ld lost\n", got, long(paced) * 255, long(paced) * 255 - got);

    const double cpu0 = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double cpu = CpuSeconds() - cpu0;
    std::printf("idle:  %.4f s of CPU over %d s with the port open (%.3f%%)\n", cpu, idleSeconds,
                100 * cpu / idleSeconds);
    device.SetActive(false);
    return 0;
}
