// The serial-port component on a pseudo-terminal pair: bytes both ways, queue limits, line
// settings, exclusive use, a line that goes away, stuck threads.
#include "comm/ByteQueue.h"
#include "comm/CommError.h"
#include "comm/PortNames.h"
#include "comm/ReturnWatch.h"
#include "comm/ZuCommDevice.h"
#include "support/comm_errors.h"
#include "support/env_var.h"
#include "support/port_source.h"
#include "support/private_locks.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs TZuCommDevice on one end of a pseudo-terminal while the test plays the device at the other
// end, and checks the byte queue, the character length and the recognition of a returned device on
// their own. PortTest maps COM9 to a new pair; a test then sets what it needs, opens with
// SetActive(true) and moves bytes between device_ and pty_. Threads of the port carry the bytes,
// so results are awaited with WaitFor instead of being expected at once. Hooks have to be set
// before the port opens. The environment is registered before main runs, and googletest deletes
// it.
[[maybe_unused]] ::testing::Environment* const kPrivateLocks =
    ::testing::AddGlobalTestEnvironment(new PrivateLockFolder);

using namespace std::chrono_literals;

QByteArray AllByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) bytes.append(char(i));
    return bytes;
}

// The order of the members matters: map_ is built from the path of pty_, so pty_ has to come
// first. Destruction runs backwards, so device_ goes while its terminal and its port map still
// exist.
class PortTest : public ::testing::Test {
protected:
    PortTest() : map_("COM9=" + pty_.Path() + "\n")
    {
        device_.PortMapSource = PortsFrom(map_.File());
        device_.SetPortNo(9);
    }

    EnvVar english_{"LC_ALL", "C"};  // the message set follows the locale
    PtyPair pty_;
    PortMap map_;
    TZuCommDevice device_{nullptr};
};

TEST_F(PortTest, BytesWrittenArriveAtTheOtherEndUnchanged)
{
    device_.SetActive(true);
    ASSERT_TRUE(device_.Active());
    // After the 256 values come those a terminal in line mode would translate or act on: line
    // ends, interrupt, XON and XOFF, and erase. The explicit length keeps the literal at eight
    // bytes.
    const QByteArray bytes = AllByteValues() + QByteArray("\r\n\n\r\x03\x11\x13\x7f", 8);
    EXPECT_EQ(device_.Write(bytes.constData(), int(bytes.size())), bytes.size());
    EXPECT_EQ(pty_.Read(int(bytes.size())), bytes);
    EXPECT_EQ(device_.Write(bytes.constData(), 0), 0);
    EXPECT_TRUE(pty_.ReadUntilQuiet(50ms).isEmpty());
}

TEST_F(PortTest, BytesSentByTheOtherEndArriveInReadInOrder)
{
    device_.SetActive(true);
    // Here the extra bytes include 0x04 and 0x1A, which would mean end of file and suspend on a
    // terminal that is not raw.
    const QByteArray bytes = AllByteValues() + QByteArray("\r\n\x03\x04\x1a", 5) + AllByteValues();
    pty_.Write(bytes);
    QByteArray got;
    ASSERT_TRUE(WaitFor([&] {
        char buf[100];
        // Read gives what is waiting, perhaps nothing, and at most 100 bytes a call, so the 517
        // bytes need six calls or more.
        const int n = device_.Read(buf, sizeof buf);
        got.append(buf, n);
        return got.size() >= bytes.size();
    }));
    EXPECT_EQ(got, bytes);
    char one;
    EXPECT_EQ(device_.Read(&one, 1), 0);  // nothing waiting: returns at once
}

// The moments on the line: a byte's when the reader took it, each Write's when its bytes left.
TEST_F(PortTest, BytesCarryTheirMomentsOnTheLineToTheMicrosecond)
{
    device_.SetActive(true);
    const std::uint64_t before = MonotonicMicros();
    pty_.Write(QByteArray("\x01\x02\x03", 3));
    std::uint8_t bytes[3];
    std::uint32_t ticks[3];
    std::uint64_t stamps[3] = {};
    int got = 0;
    ASSERT_TRUE(WaitFor([&] {
        // The three bytes may come in separate reads; one offset for the three arrays keeps each
        // byte beside its own tick and stamp.
        got += device_.Read(bytes + got, 3 - got, ticks + got, stamps + got);
        return got == 3;
    }));
    const std::uint64_t after = MonotonicMicros();
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(stamps[i], before);
        EXPECT_LE(stamps[i], after);
        // The tick is the stamp in whole milliseconds cut to 32 bits: 1234567 us gives 1234.
        // Casting the expected value too keeps this true after the tick has wrapped.
        EXPECT_EQ(ticks[i], std::uint32_t(stamps[i] / 1000)) << "the tick is the same moment";
    }

    std::vector<TCommPort::SentTimes> times;
    device_.TakeSentTimes(times);
    EXPECT_TRUE(times.empty());
    EXPECT_EQ(device_.LastWriteMark(), 0u);
    const QByteArray frame = QByteArray::fromHex("010300000001840A");
    // Taken before both Writes, so it is a lower bound for the first moment of either.
    const std::uint64_t queued = MonotonicMicros();
    ASSERT_EQ(device_.Write(frame.constData(), 8), 8);
    ASSERT_EQ(device_.Write(frame.constData(), 8), 8);
    EXPECT_EQ(device_.LastWriteMark(), 2u);
    EXPECT_EQ(pty_.Read(16), frame + frame);
    std::vector<TCommPort::SentTimes> all;
    ASSERT_TRUE(WaitFor([&] {
        // TakeSentTimes replaces what the vector held, so each batch is added to the total here;
        // the two Writes may be reported in different calls.
        device_.TakeSentTimes(times);
        all.insert(all.end(), times.begin(), times.end());
        return all.size() >= 2;
    }));
    ASSERT_EQ(all.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(all[i].mark, i + 1);
        EXPECT_GE(all[i].firstUs, queued);
        EXPECT_LE(all[i].firstUs, all[i].lastUs);
        EXPECT_LE(all[i].lastUs, MonotonicMicros());
    }
    EXPECT_LE(all[0].lastUs, all[1].lastUs);
    device_.TakeSentTimes(times);
    EXPECT_TRUE(times.empty()) << "each is given once";
    device_.SetActive(false);
    device_.SetActive(true);
    EXPECT_EQ(device_.LastWriteMark(), 0u) << "marks are numbered per open";
}

TEST_F(PortTest, TheInputQueueHolds8191BytesAndLosesTheRest)
{
    auto readOffLine = std::make_shared<std::atomic<int>>(0);  // the reader may outlive the test
    {
        // The hook is set while the port opens, and the guard is gone before the bytes are sent.
        // The count still has to reach 10000, so the open port must keep the hook it started with.
        SeamGuard seams;
        seams->afterRead = [readOffLine](int n) { *readOffLine += n; };
        device_.SetActive(true);
    }
    QByteArray bytes;
    // Steps of 7 run through all 256 values before repeating, so a lost or shifted stretch would
    // not compare equal.
    for (int i = 0; i < 10000; ++i) bytes.append(char(i * 7));
    pty_.Write(bytes);
    // Every byte has been taken off the line: what the queue did not keep is nowhere any more.
    ASSERT_TRUE(WaitFor([&] { return *readOffLine == 10000; }));
    EXPECT_EQ(device_.InQueueCount(), 8191);
    QByteArray got(10000, '\0');
    // The queue of 8192 holds one byte less, so 8191 of the 10000 come back and 1809 are lost. The
    // loss is at the end: what was queued first is kept.
    EXPECT_EQ(device_.Read(got.data(), 10000), 8191);
    got.truncate(8191);
    EXPECT_EQ(got, bytes.left(8191));
    // The next byte is the next one sent, not one of the lost that came late.
    pty_.Write("z");
    ASSERT_TRUE(WaitFor([&] { return device_.InQueueCount() == 1; }));
    char next = 0;
    EXPECT_EQ(device_.Read(&next, 1), 1);
    EXPECT_EQ(next, 'z');
}

// A smaller output queue on a stuck line drops what does not fit: those Writes are never timed,
// and every other one still is, once the line moves again.
TEST_F(PortTest, ShrinkingTheOutputQueueLosesOnlyTheTimesOfWhatItDrops)
{
    device_.SetActive(true);
    const QByteArray chunk(500, 'x');
    std::uint64_t marks = 0;
    ASSERT_TRUE(WaitFor([&] {
        // A Write that takes nothing gets no mark. One that takes only part of its 500 bytes does,
        // so the count goes up for any result but 0.
        if (device_.Write(chunk.constData(), int(chunk.size())) == 0) return true;
        ++marks;
        return false;
    }));
    // This happens with the line still stuck, so the waiting bytes cannot drain first and most of
    // them have to be dropped.
    device_.SetOutBufSize(kMinQueueSize);
    EXPECT_LT(device_.OutQueueCount(), kMinQueueSize);
    std::vector<TCommPort::SentTimes> times, all;
    // Collected before the line moves, so that entries ready by now, whether sent or dropped, are
    // not overwritten by the next call in the loop.
    device_.TakeSentTimes(times);
    all = times;
    // The line moves again: what was kept goes out and is timed; nothing waits for ever.
    ASSERT_TRUE(WaitFor([&] {
        pty_.ReadUntilQuiet(20ms);
        device_.TakeSentTimes(times);
        all.insert(all.end(), times.begin(), times.end());
        return all.size() >= marks && device_.OutQueueCount() == 0;
    }));
    ASSERT_EQ(all.size(), marks);
    int timed = 0;
    // Dropped Writes are still reported, in their place in the order of marks, but with lastUs 0.
    // Whoever waits for a mark therefore gets an answer even when its bytes never left.
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].mark, i + 1);
        if (all[i].lastUs != 0) ++timed;
    }
    EXPECT_GT(timed, 0);
    EXPECT_LT(timed, int(marks)) << "the dropped ones have no times";
    // A Write after it is timed as ever.
    ASSERT_EQ(device_.Write("ab", 2), 2);
    EXPECT_EQ(pty_.Read(2), QByteArray("ab"));
    ASSERT_TRUE(WaitFor([&] {
        device_.TakeSentTimes(times);
        return times.size() == 1;
    }));
    // Dropping does not disturb the numbering: the new Write gets the mark after the last accepted
    // one.
    EXPECT_EQ(times[0].mark, marks + 1);
    EXPECT_NE(times[0].lastUs, 0u);
}

TEST_F(PortTest, TheOutputQueueTakes8191BytesWhenTheLineIsStuck)
{
    device_.SetActive(true);
    // Nobody reads the master: the pty fills, then the output queue, until a write is refused.
    const QByteArray chunk(1000, 'x');
    QByteArray sent;
    int taken = 0;
    ASSERT_TRUE(WaitFor([&] {
        taken = device_.Write(chunk.constData(), int(chunk.size()));
        // Near the end a Write takes only part of its 1000 bytes, since 8191 is no multiple of
        // 1000. Keeping just the part taken makes the later comparison exact.
        sent.append(chunk.left(taken));
        return taken == 0;
    }));
    EXPECT_EQ(device_.OutQueueCount(), 8191);  // refused only once 8191 bytes wait
    // Reading frees the terminal, the writer goes on, and the queue empties behind it; a byte lost
    // or repeated while the line was stuck would show here.
    EXPECT_EQ(pty_.Read(int(sent.size())), sent);
    ASSERT_TRUE(WaitFor([&] { return device_.OutQueueCount() == 0; }));
    EXPECT_EQ(device_.Write("z", 1), 1);
    EXPECT_EQ(pty_.Read(1), QByteArray("z"));
}

TEST_F(PortTest, OpenCloseAndReopen)
{
    EXPECT_FALSE(device_.Active());
    device_.SetActive(false);  // closed already: nothing happens
    device_.SetActive(true);
    device_.SetActive(true);  // open already: nothing happens
    EXPECT_TRUE(device_.Active());
    device_.SetActive(false);
    EXPECT_FALSE(device_.Active());
    char c;
    // On a closed port both calls return 0 and do not throw.
    EXPECT_EQ(device_.Write("a", 1), 0);
    EXPECT_EQ(device_.Read(&c, 1), 0);
    device_.SetActive(true);
    EXPECT_EQ(device_.Write("hello", 5), 5);
    EXPECT_EQ(pty_.Read(5), QByteArray("hello"));
    device_.SetPortNo(9);  // setting the port closes it
    EXPECT_FALSE(device_.Active());
    device_.SetActive(true);
    device_.SetPortName(QStringLiteral("COM9"));  // even the same name
    EXPECT_FALSE(device_.Active());
}

TEST_F(PortTest, ASecondOpenOfTheSameDeviceIsRefusedWithCode4)
{
    device_.SetActive(true);
    // A second object in the same program, with its own map source: the refusal concerns the
    // device, not the object.
    TZuCommDevice other(nullptr);
    other.PortMapSource = PortsFrom(map_.File());
    other.SetPortNo(9);
    ExpectCommError([&] { other.SetActive(true); }, ceOpen,
                    QStringLiteral("Serial port: \"COM9\" - Cannot open COM port"));
    EXPECT_FALSE(other.Active());
    device_.SetActive(false);
    other.SetActive(true);  // free again once closed
    EXPECT_TRUE(other.Active());
}

TEST_F(PortTest, ClosingTheOtherEndStopsThePortWithoutHangingOrSpinning)
{
    device_.SetActive(true);
    device_.Write("ab", 2);
    pty_.Read(2);
    pty_.CloseMaster();
    // The threads stop on the hang-up by themselves; the read that finds nothing closes.
    ASSERT_TRUE(WaitFor(
        [&] {
            char c;
            // Each try has to read nothing: the two bytes sent went the other way, and the hang-up
            // must not look like data.
            EXPECT_EQ(device_.Read(&c, 1), 0);
            return !device_.Active();
        },
        2s));
    EXPECT_EQ(device_.Write("x", 1), 0);
    device_.SetActive(false);  // already closed: no error

    EXPECT_THROW(device_.SetActive(true), EComm32Error);  // the device is gone
}

TEST_F(PortTest, ASecondReaderOfTheTerminalTakingTheBytesFirstIsNoLostLine)
{
    // Opened before the port, so TIOCEXCL does not keep it out: it races the port's reader for
    // every byte, and a read that finds the byte gone comes back empty.
    const int other = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    device_.SetActive(true);
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread rival([&] {
        char c;
        while (!done) {
            // The time limit of 10 ms lets the thread look at done again when no byte comes;
            // without it the join below could wait for ever.
            pollfd p{other, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && read(other, &c, 1) == 1) ++taken;
        }
    });
    // The loop ends early if the port closes, which is the failure looked for: an empty read after
    // a wake-up must not be taken for a hang-up.
    for (int i = 0; i < 2000 && device_.Active(); ++i) {
        pty_.Write(QByteArray(1, char(i)));
        if (i % 50 == 0) std::this_thread::sleep_for(1ms);  // let both readers look
    }
    // Empties the input queue on each try, since bytes may still arrive after the last one was
    // sent.
    const auto drained = [&] {
        char buf[256];
        while (device_.Read(buf, sizeof buf) > 0) {
        }
        return device_.InQueueCount() == 0;
    };
    EXPECT_TRUE(WaitFor(drained));
    done = true;
    // The thread has to end before its descriptor is closed, or it would poll a number that is no
    // longer its own.
    rival.join();
    close(other);
    EXPECT_GT(taken, 0);  // the rival did take bytes away
    EXPECT_TRUE(device_.Active());
    EXPECT_EQ(device_.Write("k", 1), 1);  // and the line still works both ways
    EXPECT_EQ(pty_.Read(1), QByteArray("k"));
}

TEST_F(PortTest, ALostLineReadsOutWhatCameBeforeAndClosesOnceItIsRead)
{
    device_.SetActive(true);
    pty_.Write("abc");
    ASSERT_TRUE(WaitFor([&] { return device_.InQueueCount() == 3; }));
    pty_.CloseMaster();
    // Lost is a state between open and closed: Active stays true and the queue can be read, but a
    // Write takes nothing.
    ASSERT_TRUE(WaitFor([&] { return device_.State() == PortState::Lost; }));
    EXPECT_EQ(device_.Write("x", 1), 0);
    // However long nobody reads, what came before stays.
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents();
    EXPECT_TRUE(device_.Active());
    char got[4] = {};
    EXPECT_EQ(device_.Read(got, 4), 3);  // reading only reads
    EXPECT_EQ(QByteArray(got, 3), QByteArray("abc"));
    // The Read that empties the queue does not close the port, so the caller can handle these
    // bytes first. The close follows while the test waits below.
    EXPECT_TRUE(device_.Active());
    EXPECT_EQ(device_.State(), PortState::Lost);
    EXPECT_TRUE(WaitFor([&] { return !device_.Active(); }));
    EXPECT_EQ(device_.Read(got, 1), 0);
}

TEST_F(PortTest, AThreadThatDoesNotStopGivesItsCodeAndThePortClosesAnyway)
{
    // When both threads hang, one code has to stand for both, and it is the write thread's.
    const struct {
        bool readerStuck, writerStuck;
        int code;
        const char16_t* text;
    } cases[] = {
        {false, true, ceCloseWriteThread, u"Serial port: \"COM9\" - Cannot close COM port write thread"},
        {true, false, ceCloseReadThread, u"Serial port: \"COM9\" - Cannot close COM port read thread"},
        {true, true, ceCloseWriteThread, u"Serial port: \"COM9\" - Cannot close COM port write thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        ThreadHold hold;
        {
            // The hooks are in place before the open that starts the threads. The hold lives in
            // the outer block, because the stuck threads need it until it is released.
            SeamGuard seams;
            if (c.readerStuck) seams->beforeReaderExit = hold.Hook();
            if (c.writerStuck) seams->beforeWriterExit = hold.Hook();
            device_.SetActive(true);
        }
        // The close throws and still leaves the port inactive, so the caller has no half-open port
        // to deal with.
        ExpectCommError([&] { device_.SetActive(false); }, c.code, QString::fromUtf16(c.text));
        EXPECT_FALSE(device_.Active());
        // The thread has the device yet: this program, nobody else, holds it.
        const std::optional<EComm32Error> again = CommErrorOf([&] { device_.SetActive(true); });
        ASSERT_TRUE(again);
        EXPECT_EQ(again->Code(), ceOpen);
        EXPECT_EQ(again->Details(), QStringLiteral("(still held by this program: its last close did not finish)"));
        hold.Release();
        // The lock goes with the last thread: the port can be opened again.
        ASSERT_TRUE(WaitFor([&] {
            try {
                device_.SetActive(true);
                device_.SetActive(false);
                return true;
            } catch (const EComm32Error&) {
                return false;
            }
        }));
    }
}

TEST_F(PortTest, AQueueSizeThatCannotBeHadIsCode1WhereItIsSetOpenOrNot)
{
    SeamGuard seams;
    // Sizes from a million up fail as if memory had run out, without asking the system for that
    // much; smaller ones are let through.
    seams->queueAllocation = [](int size) {
        if (size >= 1000000) throw std::bad_alloc();
    };
    // The closed port comes first. In the second round the same port is open, with queues in use
    // that a failed change has to leave alone.
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open);
        if (open) device_.SetActive(true);
        // Pointers to the two setters put input and output through the same check.
        for (void (TCommPort::*set)(int) : {&TCommPort::SetInBufSize, &TCommPort::SetOutBufSize}) {
            // No port prefix: not an open that failed.
            ExpectCommError([&] { (device_.*set)(1000000); }, ceOutOfMemory, QStringLiteral("Out of memory"));
        }
        EXPECT_EQ(device_.InBufSize(), 8192);
        EXPECT_EQ(device_.OutBufSize(), 8192);
        // The error leaves the port as it was: it neither closes an open one nor opens a closed
        // one.
        EXPECT_EQ(device_.Active(), open);
    }
    device_.SetActive(false);
    // 65536 is under the limit of the hook, so this change succeeds, and the open that follows
    // keeps it.
    device_.SetInBufSize(65536);
    device_.SetActive(true);
    EXPECT_EQ(device_.InBufSize(), 65536);
}

// One row of settings made on a closed port and read back after opening. The row says in other
// whether the rate is expected to need the free-rate way, as 14400 does and 9600 does not.
struct LineCase {
    int baud;
    int dataBits;
    TParity parity;
    TStopBits stop;
    TFlowControl flow;
    bool other;  // set through BOTHER
};

TEST_F(PortTest, LineSettingsReachTheDeviceAndTheLineIsRaw)
{
    const LineCase cases[] = {
        {115200, 8, ptNoParity, sbOneStopBit, fcNone, false},
        {110, 7, ptEvenParity, sbTwoStopBits, fcNone, false},
        {14400, 8, ptOddParity, sbOneStopBit, fcRtsCts, true},
        {56000, 6, ptMarkParity, sbOneStopBit, fcXonXoff, true},
        {128000, 8, ptSpaceParity, sbTwoStopBits, fcRtsCtsXonXoff, true},
        {256000, 5, ptNoParity, sbOne5StopBits, fcNone, true},
        {12345, 8, ptNoParity, sbOneStopBit, fcNone, true},
        {9600, 8, ptNoParity, sbOneStopBit, fcNone, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.baud);
        device_.SetBaudRate(c.baud);
        device_.SetDataBits(c.dataBits);
        device_.SetParity(c.parity);
        device_.SetStopBits(c.stop);
        device_.SetFlowControl(c.flow);
        device_.SetActive(true);
        // On Linux the master of a pair reports the settings of its slave, so the line can be
        // probed without opening the port's device a second time.
        const LineProbe p = ProbeLine(pty_.Master());
        EXPECT_EQ(p.ospeed, unsigned(c.baud));
        EXPECT_EQ(p.baudIsOther, c.other);
        // A pty keeps no data size or parity enable (its driver forces CS8 without PARENB);
        // what it keeps must be what was asked for.
        EXPECT_EQ(p.dataBits, 8);
        // Mark and space are the stick forms of parity: mark sets stick and odd, space sets stick
        // alone. Even parity sets neither, so it looks the same here as no parity.
        EXPECT_EQ(p.oddParity, c.parity == ptOddParity || c.parity == ptMarkParity);
        EXPECT_EQ(p.stickParity, c.parity == ptMarkParity || c.parity == ptSpaceParity);
        // There is one flag for more than one stop bit, so one and a half reads back as two.
        EXPECT_EQ(p.twoStopBits, c.stop != sbOneStopBit);
        EXPECT_EQ(p.rtsCts, c.flow == fcRtsCts || c.flow == fcRtsCtsXonXoff);
        EXPECT_EQ(p.xonXoff, c.flow == fcXonXoff || c.flow == fcRtsCtsXonXoff);
        EXPECT_TRUE(p.raw);
        // Closed here so that the next row is applied by an open and not by changes to a running
        // port.
        device_.SetActive(false);
    }
}

TEST_F(PortTest, SettingsChangedWhileOpenApplyAtOnce)
{
    device_.SetActive(true);
    device_.SetBaudRate(19200);
    device_.SetParity(ptEvenParity);
    const LineProbe p = ProbeLine(pty_.Master());
    EXPECT_EQ(p.ospeed, 19200u);
    // The terminal does not keep the parity enable, so even parity shows only in the odd flag
    // being clear. The change to odd below is what proves that a setting reaches the open line.
    EXPECT_FALSE(p.oddParity);
    device_.SetParity(ptOddParity);
    EXPECT_TRUE(ProbeLine(pty_.Master()).oddParity);
    EXPECT_TRUE(device_.Active());
}

TEST_F(PortTest, OneAndAHalfStopBitsNeedFiveDataBits)
{
    device_.SetStopBits(sbOne5StopBits);
    // The setters take this pair without complaint, since either value may be changed next; the
    // combination is judged when the port opens.
    device_.SetDataBits(8);
    ExpectCommError([&] { device_.SetActive(true); }, ceSetParams,
                    QStringLiteral("Serial port: \"COM9\" - Cannot set COM port parameters"));
    EXPECT_FALSE(device_.Active());
    // Correcting one value is enough: the failed open leaves nothing behind that blocks the next.
    device_.SetDataBits(5);
    device_.SetActive(true);
    EXPECT_TRUE(device_.Active());
}

TEST_F(PortTest, BaudIndexAndPortNumberFollowTheirRules)
{
    EXPECT_EQ(device_.Baud(), br115200);  // the default
    // Indexes 0 to 14 choose a rate from the table. Any of the others tried, -1, 15 and 99, gives
    // 115200, which reads back as its own index 12 and not as the number passed.
    const struct {
        int index, rate, readBack;
    } cases[] = {{0, 110, 0}, {14, 256000, 14}, {6, 9600, 6}, {15, 115200, 12}, {-1, 115200, 12}, {99, 115200, 12}};
    for (const auto& c : cases) {
        device_.SetBaud(c.index);
        EXPECT_EQ(device_.BaudRate(), c.rate) << c.index;
        EXPECT_EQ(device_.Baud(), c.readBack) << c.index;
    }
    device_.SetBaudRate(12345);
    EXPECT_EQ(device_.Baud(), br115200);  // outside the table reads as 12
    EXPECT_EQ(device_.BaudRate(), 12345);

    device_.SetPortNo(7);
    EXPECT_EQ(device_.PortName(), QStringLiteral("COM7"));
    // Numbers below 1 are ignored, and the name set before stays.
    device_.SetPortNo(0);
    EXPECT_EQ(device_.PortName(), QStringLiteral("COM7"));
    device_.SetPortNo(-3);
    EXPECT_EQ(device_.PortName(), QStringLiteral("COM7"));
    EXPECT_EQ(device_.InBufSize(), 8192);
    EXPECT_EQ(device_.OutBufSize(), 8192);
}

TEST(PortOpen, EachKindOfFailureGivesItsCode)
{
    const EnvVar english("LC_ALL", "C");
    PortMap map("COM9=/dev/does-not-exist\nCOM10=/dev/null\n");
    // COM10 leads to /dev/null, which opens but is no terminal, so the failure comes one step
    // later, when the line settings are read. COM9 is mapped to a path that does not exist, and
    // the last two names are not in the map; these fail as opens.
    const struct {
        const char* name;
        int code;
    } cases[] = {{"COM9", ceOpen}, {"COM10", ceGetParams}, {"COM200", ceOpen}, {"LPT1", ceOpen}};
    for (const auto& c : cases) {
        TZuCommDevice device(nullptr);
        device.PortMapSource = PortsFrom(map.File());
        device.SetPortName(QString::fromLatin1(c.name));
        SCOPED_TRACE(c.name);
        const std::optional<EComm32Error> e = CommErrorOf([&] { device.SetActive(true); });
        // An open that does not throw counts as code 0, so a missing error fails the comparison
        // instead of reading an empty optional.
        EXPECT_EQ(e ? e->Code() : 0, c.code);
        EXPECT_FALSE(device.Active());
    }
}

TEST(ByteQueue, HoldsSizeMinusOneAndKeepsOrderAcrossTheWrap)
{
    ByteQueue q(8192);
    std::vector<std::uint8_t> data(9000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 31);
    EXPECT_EQ(q.Push(data.data(), 8191), 8191);
    EXPECT_EQ(q.Push(data.data(), 1), 0);  // the 8192nd is refused
    std::vector<std::uint8_t> out(9000);
    // The figures: 8191 - 5000 leaves 3191, and 809 more make 4000. The new bytes begin at index
    // 8191 of the data, so the sequence goes on without a gap.
    EXPECT_EQ(q.Pop(out.data(), 5000), 5000);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 5000, data.begin()));
    EXPECT_EQ(q.Push(data.data() + 8191, 809), 809);  // wraps round
    EXPECT_EQ(q.Waiting(), 4000);
    // Peek must not take anything out: with 4000 still waiting, dropping 3191 leaves exactly the
    // 809 that were pushed last.
    EXPECT_EQ(q.Peek(out.data(), 10), 10);
    q.Drop(3191);
    EXPECT_EQ(q.Pop(out.data(), 9000), 809);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 809, data.begin() + 8191));
    q.Push(data.data(), 100);
    // Shrinking keeps what is waiting when it fits, here 100 bytes in a queue of 4096.
    q.Resize(4096);
    EXPECT_EQ(q.Waiting(), 100);
    EXPECT_EQ(q.Size(), 4096);
}

TEST(LineSettings, ACharacterIsItsStartDataParityAndStopBits)
{
    // One start bit, the data, one bit for any parity but none, and the stop bits: 7 + 1 + 1 + 1 =
    // 10, and 1 + 5 + 1.5 = 7.5. Halves are exact in a double, so plain equality will do.
    const struct {
        int dataBits;
        TParity parity;
        TStopBits stop;
        double bits;
    } cases[] = {
        {8, ptNoParity, sbOneStopBit, 10},    {7, ptEvenParity, sbOneStopBit, 10},
        {8, ptEvenParity, sbTwoStopBits, 12}, {5, ptNoParity, sbOne5StopBits, 7.5},
        {8, ptMarkParity, sbOneStopBit, 11},  {6, ptSpaceParity, sbTwoStopBits, 10},
    };
    for (const auto& c : cases) EXPECT_EQ(BitsPerCharacter(c.dataBits, c.parity, c.stop), c.bits) << c.dataBits;
}

}  // namespace

namespace {

// A device that went is known again by what it is, not by the name it stood at: another device
// with the same number reached as the link led, never another program's pseudo-terminal.
TEST(DeviceReturn, TheSameDeviceIsKnownByItsNumberAndItsLinkAndAPseudoTerminalNever)
{
    {
        SCOPED_TRACE("a pseudo-terminal");
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("line"));
        // Held in an optional so that the pair can be destroyed in the middle of the test, as when
        // another program ends.
        std::optional<PtyPair> first(std::in_place);
        ASSERT_TRUE(QFile::link(QString::fromStdString(first->SlavePath()), link));
        const int fd = open(first->SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        // The description is taken from the open descriptor and outlives it; the comparison later
        // needs nothing else.
        const OpenedDevice opened = OpenedDeviceOf(fd, link);
        close(fd);
        EXPECT_TRUE(opened.pseudoTerminal);
        // The first pair has to be gone before the second is made, or its number could not be
        // given out again.
        first.reset();
        PtyPair second;  // as like as not under the number the first had
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(QString::fromStdString(second.SlavePath()), link));
        EXPECT_FALSE(DeviceIsBack(opened));
    }
    // The part above needs no special rights, so it has already run when the rest is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    const QString link = dir.filePath(QStringLiteral("port"));
    // Makes a character device with major number 1, first removing what stands at the path, since
    // mknod fails on an existing name.
    const auto node = [](const QString& path, unsigned minorNumber) {
        QFile::remove(path);
        return mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, minorNumber)) == 0;
    };
    ASSERT_TRUE(node(a, 3));  // as /dev/null
    ASSERT_TRUE(QFile::link(a, link));
    const int fd = open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const OpenedDevice opened = OpenedDeviceOf(fd, link);
    close(fd);
    EXPECT_FALSE(opened.pseudoTerminal);
    EXPECT_FALSE(DeviceIsBack(opened));  // the node that went, still there
    const struct {
        const char* what;
        const char* target;
        unsigned minorNumber;
        bool back;
    } cases[] = {
        {"the same number where the link led", "a", 3, true},
        {"another device where the link led", "a", 5, false},
        {"the same number, the link led elsewhere", "b", 3, false},
    };
    // The node and the link are made anew for each case. The first has the same number at the same
    // target and counts as back; the second changes the number from 3 to 5, the third keeps 3 but
    // leads to b.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = dir.filePath(QLatin1String(c.target));
        ASSERT_TRUE(node(target, c.minorNumber));
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        EXPECT_EQ(DeviceIsBack(opened), c.back);
        // Removed so that the next case starts without it: in the third, a is gone and b alone
        // carries the number.
        QFile::remove(target);
    }
}

}  // namespace
