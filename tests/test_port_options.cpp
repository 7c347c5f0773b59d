// A port's own option lines in the Ports section, and what they ask of the driver: RS-485 mode,
// low latency, DTR and RTS. The driver is played through the component's ioctl seam on a real
// pseudo-terminal, so that one with RS-485 mode, one that clamps a delay and one without can
// all be had; a pseudo-terminal alone shows the refusal of a driver that has none.
#include "comm/CommLink.h"
#include "comm/CommPort_p.h"
#include "comm/PortOptions.h"
#include "comm/ZuCommDevice.h"
#include "support/comm_errors.h"
#include "support/env_var.h"
#include "support/fake_driver.h"
#include "support/frames.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "support/wait.h"
#include "vcl/IniFiles.h"

#include <QCoreApplication>
#include <chrono>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Also shows that lines are judged once the whole section has been read. COM9.Echo=drop stands
// above the RS485RxDuringTx=1 that permits it and is still accepted.
TEST(PortOptionsTest, TheOptionLinesOfEachPortAreReadAndABadOneIsLeftOutSayingWhy)
{
    // Keys and values are matched without regard to case (com9.rs485=ON), and the space in front
    // of Modbus is dropped. A number must be bare digits: +5 and -0 are refused although their
    // values would be in range.
    const IniText ini(QByteArray("[Main]\n"
                                 "COM9.Echo=drop\n"  // not the Ports section
                                 "[Ports]\n"
                                 "COM9=/dev/ttyAMA0\n"
                                 "com9.rs485=ON\n"
                                 "COM9.RS485DelayBefore=5\n"
                                 "COM9.rs485delayafter=abc\n"
                                 "COM9.RTS=1\n"
                                 "COM9.Echo=drop\n"
                                 "COM9.Echo=keep\n"  // the first of a name wins
                                 "COM9.RS485RxDuringTx=1\n"
                                 "COM9.Silence=100\n"
                                 "COM10.LowLatency=1\n"
                                 "COM10.DTR=0\n"
                                 "COM10.RTS=1\n"
                                 "COM10.Baud=9600\n"
                                 "COM9.Framing= Modbus\n"
                                 "COM10.Framing=frames\n"
                                 "COM10.RS485DelayAfter=1001\n"
                                 "COM11.Echo=keep\n"
                                 "COM12.RS485=on\n"
                                 "COM12.Echo=drop\n"
                                 "COM11.Silence=+5\n"
                                 "COM11.RS485DelayBefore=-0\n"
                                 "COMX.Echo=drop\n"));
    QStringList ignored;
    const PortMapping map = PortMappingOf(ini, &ignored);
    EXPECT_EQ(map.at(9), QStringLiteral("/dev/ttyAMA0"));
    // size() counts devices only; the options are kept apart in map.options, which may hold ports
    // that have no line of their own, such as COM10.
    EXPECT_EQ(map.size(), 1u);  // an option is no device

    PortOptions nine;
    nine.rs485 = true;
    nine.rs485RxDuringTx = true;
    nine.rs485DelayBeforeMs = 5;
    nine.echoDrop = true;
    nine.silenceMs = 100;
    nine.framing = PortFraming::Modbus;
    // RTS is accepted here because COM10 is not in RS-485 mode; the same line for COM9 is refused.
    PortOptions ten;
    ten.lowLatency = true;
    ten.dtr = false;
    ten.rts = true;
    // The three are COM9, COM10 and COM12. For COM11, Echo=keep is the default and its other two
    // lines are refused, so it gets no entry.
    EXPECT_EQ(map.options.size(), 3u);  // COM11 asks nothing of the defaults
    // Echo=drop is refused for COM12 since it lacks RS485RxDuringTx=1, but the RS-485 mode itself
    // stays.
    PortOptions twelve;
    twelve.rs485 = true;
    EXPECT_TRUE(map.OptionsOf(12) == twelve);
    EXPECT_TRUE(map.OptionsOf(9) == nine);
    EXPECT_TRUE(map.OptionsOf(10) == ten);
    EXPECT_TRUE(map.OptionsOf(11) == PortOptions());
    // The order is part of the check: first the repeated and malformed lines, then the rest port
    // by port. Within a port it does not follow the file: COM10.Baud stands above Framing and
    // RS485DelayAfter there, yet is reported after both. Each message quotes the line as written,
    // but names the option in its standard spelling.
    EXPECT_EQ(ignored,
              (QStringList{
                  QStringLiteral("COM9.Echo=keep: COM9.Echo is given on a line above, which is kept; the line is "
                                 "ignored"),
                  QStringLiteral("COMX.Echo=drop: not a port's option line (COMn.Option, n from 1); the line is "
                                 "ignored"),
                  QStringLiteral("COM9.rs485delayafter=abc: not a value of RS485DelayAfter (0 to 1000 ms); "
                                 "the line is ignored"),
                  QStringLiteral("COM9.RTS=1: RTS is the kernel's in RS-485 mode; the line is ignored"),
                  QStringLiteral("COM10.RS485DelayAfter=1001: not a value of RS485DelayAfter (0 to 1000 ms); "
                                 "the line is ignored"),
                  QStringLiteral("COM10.Framing=frames: not a value of Framing (ticks, line or modbus); the line is "
                                 "ignored"),
                  QStringLiteral("COM10.Baud=9600: not an option of a port; the line is ignored"),
                  QStringLiteral("COM11.RS485DelayBefore=-0: not a value of RS485DelayBefore (0 to 1000 ms); "
                                 "the line is ignored"),
                  QStringLiteral("COM11.Silence=+5: not a value of Silence (1 to 10000 ms); the line is ignored"),
                  QStringLiteral("COM12.Echo=drop: a port in RS-485 mode hears its request only with "
                                 "RS485RxDuringTx=1; the line is ignored"),
              }));
}

// Every line left out says why: none is dropped in silence.
TEST(PortOptionsTest, EveryOptionLineLeftOutSaysWhy)
{
    const QString noPort = QStringLiteral("not a port's option line (COMn.Option, n from 1); the line is ignored");
    // A message ending in a colon and a space is short for one that goes on with noPort. dtrOf1 is
    // what COM1 must end up with, where nullopt means that DTR was not set at all, which differs
    // from false. In the second case the repeated line also has a bad value, and being a repeat is
    // the reason given.
    const struct {
        const char* lines;
        std::vector<const char*> said;
        std::optional<bool> dtrOf1;
    } cases[] = {
        {"COM1.DTR=0\nCOM1.DTR=1\n",
         {"COM1.DTR=1: COM1.DTR is given on a line above, which is kept; the line is ignored"},
         false},
        {"COM1.DTR=1\ncom1.dtr=x\n",
         {"com1.dtr=x: COM1.DTR is given on a line above, which is kept; the line is ignored"},
         true},
        {"com1.dtr=x\n", {"com1.dtr=x: not a value of DTR (1 or 0); the line is ignored"}, std::nullopt},
        {"COM0.DTR=1\n", {"COM0.DTR=1: "}, std::nullopt},
        {"COM.DTR=1\n", {"COM.DTR=1: "}, std::nullopt},
        {".DTR=1\n", {".DTR=1: "}, std::nullopt},
        {"COM200.DTR=1\n",
         {"COM200.DTR=1: COM200 has no device (no COM200= line, and only COM1 to COM128 have one without it); the line "
          "is ignored"},
         std::nullopt},
        // A port with a device of its own, or a mapped one, takes its options.
        {"COM128.DTR=1\nCOM200=/dev/null\nCOM200.DTR=1\n", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        QStringList ignored;
        const PortMapping map = PortMappingOf(IniText("[Ports]\n" + QByteArray(c.lines)), &ignored);
        QStringList expected;
        for (const char* line : c.said) {
            const QString text = QString::fromLatin1(line);
            // For example, "COM0.DTR=1: " gets the text of noPort appended, while a message
            // written out in full is compared as it stands.
            expected << (text.endsWith(QLatin1String(": ")) ? text + noPort : text);
        }
        EXPECT_EQ(ignored, expected);
        EXPECT_EQ(map.OptionsOf(1).dtr, c.dtrOf1);
    }
    // The last case above proves only that nothing was said. This one reads the values back, with
    // DTR different for the two ports so that a mix-up between them would show.
    QStringList ignored;
    const PortMapping map = PortMappingOf(IniText("[Ports]\nCOM128.DTR=1\nCOM200=/dev/null\nCOM200.DTR=0\n"), &ignored);
    EXPECT_EQ(map.OptionsOf(128).dtr, true);
    EXPECT_EQ(map.OptionsOf(200).dtr, false);
}

// What the settings dialog stores: the port's option lines made to say what it has, every
// other line as it stood, byte for byte.
TEST(PortOptionsTest, AStoreChangesOnlyThePortsOptionLines)
{
    // In the file this becomes four lines, RS485, RS485DelayBefore, DTR and Silence. Options still
    // at their defaults, such as the delay after, get no new line.
    PortOptions rs485;
    rs485.rs485 = true;
    rs485.rs485DelayBeforeMs = 5;
    rs485.dtr = false;
    rs485.silenceMs = 100;
    PortOptions echo;
    echo.echoDrop = true;
    // Each case gives the whole file before and after. What a line means decides whether it stays:
    // Silence=0100 already says 100 and is left alone, while DTR=1 becomes DTR=0 in its place. An
    // option that can be absent, such as DTR or Silence, loses its line when it is not wanted,
    // whereas RS485=on turns into RS485=off. A new line goes behind the last line of its port, or
    // at the end of the section if the port has none, ahead of the blank line there.
    const struct {
        const char* what;
        const char* before;
        int port;
        PortOptions wanted;
        const char* after;
    } cases[] = {
        {"new lines behind the port's device, in a file of CR LF lines with a byte-order mark",
         "\xEF\xBB\xBF[Main]\r\nPortNo=9\r\n[Ports]\r\n; my "
         "adapter\r\nCOM9=/dev/ttyAMA0\r\nCOM10=/dev/ttyS1\r\n\r\n[01H]\r\n",
         9, rs485,
         "\xEF\xBB\xBF[Main]\r\nPortNo=9\r\n[Ports]\r\n; my adapter\r\nCOM9=/dev/ttyAMA0\r\nCOM9.RS485=on\r\n"
         "COM9.RS485DelayBefore=5\r\nCOM9.DTR=0\r\nCOM9.Silence=100\r\nCOM10=/dev/ttyS1\r\n\r\n[01H]\r\n"},
        {"a line that says it already stays as written; one that does not is rewritten in place",
         "[Ports]\ncom9.rs485 = ON\nCOM9=/dev/ttyAMA0\nCOM9.DTR=1 \nCOM9.Silence=0100\n", 9, rs485,
         "[Ports]\ncom9.rs485 = ON\nCOM9=/dev/ttyAMA0\nCOM9.DTR=0\nCOM9.Silence=0100\nCOM9.RS485DelayBefore=5\n"},
        {"options back at their defaults: a line for an absent one goes, the others say the default",
         "[Ports]\nCOM9=/dev/ttyAMA0\nCOM9.RS485=on\nCOM9.DTR=0\nCOM9.Other=x\nCOM9.dtr=1\nCOM9.Silence=abc\n", 9,
         PortOptions(), "[Ports]\nCOM9=/dev/ttyAMA0\nCOM9.RS485=off\nCOM9.Other=x\n"},
        {"an RTS line the RS-485 mode made void goes with the mode", "[Ports]\nCOM9.RS485=on\nCOM9.RTS=1\n", 9,
         PortOptions(), "[Ports]\nCOM9.RS485=off\n"},
        {"a built-in port: at the end of the section", "[Ports]\nCOM9=/dev/ttyAMA0\n\n[Main]\nPortNo=33\n", 33, echo,
         "[Ports]\nCOM9=/dev/ttyAMA0\nCOM33.Echo=drop\n\n[Main]\nPortNo=33\n"},
        {"no Ports section yet, nor a final line end", "[Main]\nPortNo=33", 33, echo,
         "[Main]\nPortNo=33\n[Ports]\nCOM33.Echo=drop\n"},
        {"nothing asked, nothing there: nothing changes", "[Ports]\nCOM9=/dev/ttyAMA0", 9, PortOptions(),
         "[Ports]\nCOM9=/dev/ttyAMA0"},
        {"another port's lines are not touched", "[Ports]\nCOM9=/dev/a\nCOM90.Echo=drop\nCOM9.Echo=keep\n", 9, echo,
         "[Ports]\nCOM9=/dev/a\nCOM90.Echo=drop\nCOM9.Echo=drop\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniText ini{QByteArray(c.before)};
        SetPortOptions(ini, c.port, c.wanted);
        // Compared as raw bytes, so a changed line end, a lost byte-order mark or an added final
        // newline fails the test.
        EXPECT_EQ(ini.Content(), QByteArray(c.after));
        // The text could match and still be read differently, so the stored options must also come
        // back equal through the parser.
        EXPECT_EQ(PortMappingOf(ini).OptionsOf(c.port), c.wanted);  // read back as stored
    }
}

// The order of the members matters: they are destroyed from the last to the first, so device_ goes
// while the seam, the driver and the terminal it uses are still there.
class PortOptionsOnADriver : public ::testing::Test {
protected:
    PortOptionsOnADriver()
    {
        // The request goes to driver_ instead of the kernel, although the descriptor belongs to a
        // real pseudo-terminal. The lambda holds this, so it must not be called once the fixture
        // is gone.
        seams_->driverIoctl = [this](int fd, unsigned long request, void* arg) {
            return driver_.Call(fd, request, arg);
        };
        device_.SetPortNo(9);
    }
    // Called before SetActive(true), and again between two opens to change what the next one asks
    // for. It replaces the earlier map entirely.
    void Ask(const PortOptions& options)
    {
        PortMapping map{{9, QString::fromUtf8(pty_.Path())}};
        map.options[9] = options;
        // The map is captured by value because the local one is gone by the time the device asks
        // for it.
        device_.PortMapSource = [map] { return map; };
    }

    // The details of an error follow the locale, so it is fixed for the tests that compare English
    // text.
    EnvVar english_{"LC_ALL", "C"};
    PtyPair pty_;
    FakeDriver driver_;
    SeamGuard seams_;
    TZuCommDevice device_{nullptr};
};

TEST_F(PortOptionsOnADriver, RS485ModeIsSetAsAskedReadBackAndPutBackAtClose)
{
    // keptBefore and keptAfter are what the driver made of the delays. With maxDelay at 100, the
    // 500 ms asked for become 100, while the 20 ms after the send fit and stay 20.
    const struct {
        const char* what;
        bool rtsOnSend, rtsAfterSend, rxDuringTx;
        int before, after;
        std::uint32_t maxDelay;
        std::uint32_t flags;
        int keptBefore, keptAfter;
    } cases[] = {
        {"the defaults", true, false, false, 0, 0, 1000, SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND, 0, 0},
        {"RTS after the send, reception meanwhile, delays", false, true, true, 5, 10, 1000,
         SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX, 5, 10},
        {"a driver that clamps the delay", true, false, false, 500, 20, 100, SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND,
         100, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As another program left it, with the bus terminated, which is not ours to change.
        driver_.rs485 = {};
        // The first case asks for RTS on send and not after it, so the open has to clear this
        // RTS_AFTER_SEND as well as set its own flags. TERMINATE_BUS is not among the options and
        // must come through both the open and the close.
        driver_.rs485.flags = SER_RS485_RTS_AFTER_SEND | SER_RS485_TERMINATE_BUS;
        // A value that no case asks for, so finding 7 again after the close shows that the old
        // delay was really put back.
        driver_.rs485.delay_rts_before_send = 7;
        driver_.maxDelay = c.maxDelay;
        PortOptions o;
        o.rs485 = true;
        o.rs485RtsOnSend = c.rtsOnSend;
        o.rs485RtsAfterSend = c.rtsAfterSend;
        o.rs485RxDuringTx = c.rxDuringTx;
        o.rs485DelayBeforeMs = c.before;
        o.rs485DelayAfterMs = c.after;
        Ask(o);
        device_.SetActive(true);
        EXPECT_EQ(driver_.rs485.flags, c.flags | SER_RS485_TERMINATE_BUS);
        EXPECT_TRUE(KeptOf(device_).rs485);
        // The device must report what it read back from the driver, not what was asked: this
        // includes the termination bit, which the options do not mention, and the clamped delay
        // below.
        EXPECT_EQ(KeptOf(device_).rs485Flags, c.flags | SER_RS485_TERMINATE_BUS);
        EXPECT_EQ(KeptOf(device_).rs485DelayBeforeMs, c.keptBefore);
        EXPECT_EQ(KeptOf(device_).rs485DelayAfterMs, c.keptAfter);
        device_.SetActive(false);
        // The close restores the state found at the open, which is not the same as switching
        // RS-485 mode off.
        EXPECT_EQ(driver_.rs485.flags, std::uint32_t(SER_RS485_RTS_AFTER_SEND | SER_RS485_TERMINATE_BUS));
        EXPECT_EQ(driver_.rs485.delay_rts_before_send, 7u);
    }
}

// RS-485 mode is a condition of the open: the device must not end up active in a mode other than
// the one asked for. Low latency, tested below, is only a wish.
TEST_F(PortOptionsOnADriver, ADriverWithoutRS485ModeRefusesTheOpenSayingWhy)
{
    driver_.hasRs485 = false;
    PortOptions o;
    o.rs485 = true;
    Ask(o);
    const std::optional<EComm32Error> e = CommErrorOf([&] { device_.SetActive(true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Code(), ceOpen);
    EXPECT_EQ(e->Details(), QStringLiteral("(this port has no RS-485 mode: %1)").arg(QString::fromUtf8(pty_.Path())));
    EXPECT_FALSE(device_.Active());
    // Nothing else asked of it: the same port opens once the option goes.
    Ask(PortOptions());
    // The driver still has no RS-485 mode here, so this also shows that the failed open left the
    // device fit for another try.
    device_.SetActive(true);
    EXPECT_TRUE(device_.Active());
}

TEST_F(PortOptionsOnADriver, LowLatencyIsSetAndPutBackAndADriverWithoutItOpensAllTheSame)
{
    PortOptions o;
    o.lowLatency = true;
    Ask(o);
    // A flag already set by someone else: the open must add ASYNC_LOW_LATENCY to it rather than
    // overwrite it, and the close must leave it in place.
    driver_.serialFlags = ASYNC_SKIP_TEST;
    device_.SetActive(true);
    EXPECT_EQ(driver_.serialFlags, ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY);
    EXPECT_TRUE(KeptOf(device_).lowLatency);
    device_.SetActive(false);
    EXPECT_EQ(driver_.serialFlags, ASYNC_SKIP_TEST);

    // The option is still asked for, but the driver now refuses. The two kept fields tell this
    // apart from a port that never asked: lowLatencyAsked is true and lowLatency false.
    driver_.hasSerial = false;
    device_.SetActive(true);
    EXPECT_TRUE(device_.Active());
    EXPECT_TRUE(KeptOf(device_).lowLatencyAsked);
    EXPECT_FALSE(KeptOf(device_).lowLatency);
}

TEST_F(PortOptionsOnADriver, DtrAndRtsAreSetRightAfterTheOpenAndNothingIsAskedWithoutOptions)
{
    // Ask is not used here, as it would give the port an entry in options, even if a default one.
    device_.PortMapSource = [this] { return PortMapping{{9, QString::fromUtf8(pty_.Path())}}; };
    device_.SetActive(true);
    device_.SetActive(false);
    EXPECT_EQ(driver_.optionCalls, 0);  // a port without options is opened as it always was

    PortOptions o;
    o.dtr = true;
    // False is a request to drop the line, unlike an unset value, which leaves RTS alone.
    o.rts = false;
    Ask(o);
    device_.SetActive(true);
    // TIOCMBIS raises and TIOCMBIC lowers just the bits given, so each line is changed without
    // touching the other. The comparison is exact: DTR first, then RTS, one call for each.
    EXPECT_EQ(driver_.lines,
              (std::vector<std::pair<unsigned long, int>>{{TIOCMBIS, TIOCM_DTR}, {TIOCMBIC, TIOCM_RTS}}));
}

// Stands outside the fixture on purpose of its checks: no driver is put in the way, so the refusal
// comes from the pseudo-terminal itself.
TEST(PortOptionsOnATerminal, APseudoTerminalHasNoRS485ModeInEachLocale)
{
    PtyPair pty;
    TZuCommDevice device(nullptr);
    PortMapping map{{9, QString::fromUtf8(pty.Path())}};
    map.options[9].rs485 = true;
    device.PortMapSource = [map] { return map; };
    device.SetPortNo(9);
    const QString path = QString::fromUtf8(pty.Path());
    const struct {
        const char* locale;
        QString cause;
    } cases[] = {
        {"zh_CN.UTF-8", QStringLiteral("(这个串行口没有 RS-485 模式: %1)").arg(path)},
        {"zh_TW.UTF-8", QStringLiteral("(這個序列埠沒有 RS-485 模式: %1)").arg(path)},
        {"C", QStringLiteral("(this port has no RS-485 mode: %1)").arg(path)},
    };
    for (const auto& c : cases) {
        // Lives for one turn of the loop while the device is shared by all three, so the language
        // has to be chosen when the error is made, not when the device is.
        const EnvVar locale("LC_ALL", c.locale);
        const std::optional<EComm32Error> e = CommErrorOf([&] { device.SetActive(true); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Code(), ceOpen);
        EXPECT_EQ(e->Details(), c.cause);
    }
}

// A two-wire adapter that hears the request it sends, played by the test at the far end.
TEST(EchoTest, TheEchoOfARequestIsDroppedOnceAndNothingElseIsLost)
{
    // The request and the reply share their first two bytes, 01 03, and part at the third, 00
    // against 02. A reply without an echo thus looks like one for two bytes, and those must be
    // handed on once the third differs.
    const QByteArray read = WithCrcRaw(QByteArray("\x01\x03\x00\x00\x00\x01", 6));
    const QByteArray reply = WithCrcRaw(QByteArray("\x01\x03\x02\x00\x2A", 5));
    // A 06H reply repeats its request byte for byte, so content alone cannot tell echo from reply.
    // Just the first copy is dropped.
    const QByteArray write = WithCrcRaw(QByteArray("\x01\x06\x00\x05\x12\x34", 6));
    QByteArray damaged = read;
    // The first three bytes still match the request and the fourth does not. On a mismatch nothing
    // is dropped, so the matching start has to appear in the result too.
    damaged[3] = '\x40';
    // before is the pause ahead of the piece, counted from the previous one and not from the start
    // of the case.
    struct Piece {
        QByteArray bytes;
        std::chrono::milliseconds before;
    };
    const struct {
        const char* what;
        bool drop;
        QByteArray request;
        std::vector<Piece> line;
        QByteArray read;
    } cases[] = {
        {"the echo, and the reply 5 ms later", true, read, {{read, 0ms}, {reply, 5ms}}, reply},
        {"the echo in two pieces", true, read, {{read.left(3), 0ms}, {read.mid(3), 2ms}, {reply, 5ms}}, reply},
        {"a 06H reply the same as its request", true, write, {{write, 0ms}, {write, 5ms}}, write},
        {"a byte that differs: a collision", true, read, {{damaged, 0ms}, {reply, 5ms}}, damaged + reply},
        {"no echo: a reply that begins as the request did", true, read, {{reply, 0ms}}, reply},
        {"an echo long after its time", true, read, {{read, 200ms}}, read},
        {"the echo kept", false, read, {{read, 0ms}, {reply, 5ms}}, read + reply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        PortMapping map{{9, QString::fromUtf8(pty.Path())}};
        map.options[9].echoDrop = c.drop;
        TZuCommDevice device(nullptr);
        device.PortMapSource = [map] { return map; };
        device.SetPortNo(9);
        device.SetActive(true);
        ASSERT_EQ(device.Write(c.request.constData(), int(c.request.size())), c.request.size());
        // The far end takes the request off the line before it plays anything, so an echo cannot
        // arrive ahead of the write it answers.
        ASSERT_EQ(pty.Read(int(c.request.size())), c.request);
        for (const Piece& p : c.line) {
            std::this_thread::sleep_for(p.before);
            pty.Write(p.bytes);
        }
        QByteArray got;
        // Returns false so that WaitFor, given take itself, goes on reading until its time is up.
        const auto take = [&] {
            char buf[256];
            got.append(buf, device.Read(buf, sizeof buf));
            return false;
        };
        // The comma reads first and then tests the length, so this wait ends as soon as the
        // expected number of bytes is in.
        WaitFor([&] { return take(), got.size() >= c.read.size(); }, 2s);
        // An echo that should have been dropped, or a second copy of the reply, would turn up here
        // and make the comparison fail.
        WaitFor(take, 150ms);  // and nothing more
        EXPECT_EQ(got.toHex(' '), c.read.toHex(' '));
    }
}

// The echo's bookkeeping on its own clock: each step is a write handed at a moment, bytes read at
// a moment, or the reader looking at the time; what the queue then holds, with arrival times.
TEST(EchoTest, WhatIsHeldBackGoesOnByItsTimeWithTheMomentsItCame)
{
    // The times are in microseconds. The eight characters of a + b take 8 × 8.33 = 66.7 ms at 1200
    // bit/s, so a look at 60000 falls while the echo may still come, and one at 200000 after it.
    struct Step {
        char kind;  // 'w' written, 'r' read, 't' the reader looks at the clock
        std::uint64_t at;
        QByteArray bytes;
    };
    struct Popped {
        QByteArray bytes;
        std::vector<std::uint64_t> stamps;
    };
    const QByteArray a("\x01\x03\x00\x00", 4), b("\x00\x01\x84\x0A", 4);
    // queued is what must reach the reader, with one stamp for each byte. Bytes held back and
    // released later keep the moment they were read: in the second case they are let go at 200000
    // but stamped 10000. In the last case the two stale bytes are released and the echo of the new
    // write is still recognised and dropped.
    const struct {
        const char* what;
        std::vector<Step> steps;
        QByteArray queued;
        std::vector<std::uint64_t> stamps;
    } cases[] = {
        // At 1200 bit/s a character takes 8.33 ms: the second write waits behind the first.
        {"two writes in a row, their echo late in the second's time",
         {{'w', 0, a}, {'w', 1000, b}, {'r', 100000, a + b}},
         {},
         {}},
        {"an echo that stops: held until its time is over, then kept as it came",
         {{'w', 0, a + b}, {'r', 10000, a}, {'t', 60000, {}}, {'t', 200000, {}}},
         a,
         {10000, 10000, 10000, 10000}},
        {"the reply after an echo that never came",
         {{'w', 0, a + b}, {'r', 300000, QByteArray("\x01\x03\x02", 3)}},
         QByteArray("\x01\x03\x02", 3),
         {300000, 300000, 300000}},
        {"a stale echo's held bytes stay when the next write comes",
         {{'w', 0, a + b}, {'r', 10000, a.left(2)}, {'w', 200000, b}, {'r', 201000, b}},
         a.left(2),
         {10000, 10000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommLink link;
        link.in = std::make_shared<ByteQueue>(4096, true);
        link.dropEcho = true;
        // Ten bits to a character at 1200 bit/s, in nanoseconds: 10000000000 / 1200 gives 8333333.
        // The factor of ten comes before the division, so that little is lost to rounding.
        link.characterNs = 1000000000ull * 10 / 1200;
        for (const Step& s : c.steps) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.bytes.constData());
            if (s.kind == 'w') link.ExpectEcho(bytes, int(s.bytes.size()), s.at);
            if (s.kind == 'r') link.TakeWithoutEcho(bytes, int(s.bytes.size()), s.at);
            // The result is not needed; the call is made for its effect. In the second case no
            // further bytes arrive, so this is what moves the held ones into the queue.
            if (s.kind == 't') link.EchoWaitMs(s.at);
        }
        std::uint8_t got[64];
        std::uint64_t stamps[64];
        // Pop fills stamps alongside got, one time for each byte. The 64 places are ample, as no
        // case queues more than four bytes.
        const int n = link.in->Pop(got, 64, nullptr, stamps);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got), n).toHex(' '), c.queued.toHex(' '));
        EXPECT_EQ(std::vector<std::uint64_t>(stamps, stamps + n), c.stamps);
        // By the end of each case the echo has either been matched in full or given up, so the
        // link must not still report that it is receiving.
        EXPECT_EQ(link.receiving.load(), false);
    }
}

}  // namespace
