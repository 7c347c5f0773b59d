// Ports behind serial device servers, against real servers on 127.0.0.1 that the tests start and
// stop: the virtual slave served as raw RTU over TCP, ser2net speaking RFC 2217 in front of a
// pseudo-terminal, and sockets of the test's own that refuse, never accept or say nothing.
#include "comm/NetworkLine.h"
#include "comm/Rfc2217.h"
#include "comm/ZuCommDevice.h"
#include "support/child.h"
#include "support/comm_errors.h"
#include "support/env_var.h"
#include "support/event_probe.h"
#include "support/flood_peer.h"
#include "support/frames.h"
#include "support/loopback_socket.h"
#include "support/port_open.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What the port gives within the deadline, until `count` bytes have come.
QByteArray ReadFromPort(TCommPort& port, int count, std::chrono::milliseconds deadline = 3s)
{
    // Each poll takes what the port has, up to 512 bytes at a time, so the result can hold more
    // than `count` bytes. A timeout is not reported: the array comes back short, and the caller's
    // comparison with the expected bytes is what fails.
    QByteArray got;
    WaitFor(
        [&] {
            char buf[512];
            const int n = port.Read(buf, sizeof buf);
            got.append(buf, n);
            return got.size() >= count;
        },
        deadline);
    return got;
}

// A port the system gave and took back: nothing listens there now.
int FreePort()
{
    // The temporary lives to the end of the full expression, so its number is read while the
    // socket still holds it. After the return nothing reserves that number.
    return Socket().Port();
}

// Lets telnet sequences be written as plain decimal or hex numbers. Values are narrowed to eight
// bits, so 256 would silently become 0; keep them within 0 to 255.
rfc2217::Bytes B(std::initializer_list<int> bytes)
{
    rfc2217::Bytes out;
    for (int b : bytes) out.push_back(std::uint8_t(b));
    return out;
}

// A telnet server of the test's own for one client: it says `first` once the client has spoken,
// and `settings` each time the client has asked for its port's settings.
class TelnetPeer {
public:
    explicit TelnetPeer(rfc2217::Bytes first, rfc2217::Bytes settings = {})
    {
        // Listening starts here, on the caller's thread, so a client can connect as soon as the
        // constructor returns, even before the thread reaches its accept. If it fails no thread is
        // started, which is why the destructor asks joinable().
        if (listen(socket_.Fd(), 4) != 0) return;
        thread_ = std::thread([this, first = std::move(first), settings = std::move(settings)] {
            const int client = accept4(socket_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            // Published for the destructor, which has to shut this connection down to end a read
            // that blocks on the server thread.
            client_ = client;
            // The whole stream is kept, so a marker cut between two reads is still found when its
            // second half comes. `asked` counts the answers given so far: if one read brings the
            // count of markers from 0 to 2, the loop below writes the settings twice.
            QByteArray heard;
            bool greeted = false;
            qsizetype asked = 0;
            char buf[256];
            for (ssize_t n; (n = read(client, buf, sizeof buf)) > 0;) {
                heard.append(buf, n);
                // Tried again at the next read if the write fails; once it has gone through, the
                // greeting is not repeated.
                if (!greeted) greeted = write(client, first.data(), first.size()) >= 0;
                // SET-CONTROL is the last of the requests: each time it comes, the same answer.
                for (; !settings.empty() && asked < heard.count(QByteArray("\xFF\xFA\x2C\x05", 4)); ++asked)
                    [[maybe_unused]] const ssize_t w = write(client, settings.data(), settings.size());
            }
        });
    }
    ~TelnetPeer()
    {
        shutdown(socket_.Fd(), SHUT_RDWR);  // an accept still waiting returns
        // Makes a read waiting in the thread return 0, which ends its loop; closing the descriptor
        // would not reliably wake it.
        if (client_ >= 0) shutdown(client_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        // Closed after the join, since the thread uses this descriptor until its loop ends, and a
        // number closed earlier could be given to another file in the meantime.
        if (client_ >= 0) close(client_);
    }
    // The thread's lambda holds `this`, so the object must stay where it was built. With the copy
    // operations deleted, no move is generated either.
    TelnetPeer(const TelnetPeer&) = delete;
    TelnetPeer& operator=(const TelnetPeer&) = delete;
    int Port() const { return socket_.Port(); }

private:
    Socket socket_;
    // -1 until a client has been accepted. The server thread writes it and the destroying thread
    // reads it, hence the atomic.
    std::atomic<int> client_{-1};
    std::thread thread_;
};

// This process's resident memory, in KiB.
long ResidentKib()
{
    // A line such as "VmRSS:   5120 kB" loses its six-character label and the blanks around it,
    // and the first word left gives 5120. The result is 0 if the file cannot be opened or has no
    // such line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Gives each test a closed device on port 9, the COM9 of the expected messages. A test calls MapTo
// to say where that port leads, then opens the device.
class NetworkPortTest : public ::testing::Test {
protected:
    NetworkPortTest() { device_.SetPortNo(9); }
    void MapTo(const QString& entry)
    {
        // The entry is captured by value because the argument is often a temporary, gone by the
        // time the device asks for its mapping. Calling MapTo again replaces the source, so one
        // device can be led to several servers in turn.
        device_.PortMapSource = [entry] { return PortMapping{{9, entry}}; };
    }

    // Declared before the device, so the locale is already C when the device is constructed. Tests
    // that compare English message text depend on it.
    EnvVar english_{"LC_ALL", "C"};
    TZuCommDevice device_{nullptr};
};

TEST(NetworkAddressTest, AnEntryIsReadAsTheUserWroteIt)
{
    const struct {
        const char* entry;
        bool network, valid, rfc2217;
        const char *host, *shown;
        int port;
    } cases[] = {
        {"tcp://192.168.1.50:4001", true, true, false, "192.168.1.50", "192.168.1.50:4001", 4001},
        {"TCP://plc-gateway:502", true, true, false, "plc-gateway", "plc-gateway:502", 502},
        {"rfc2217://[::1]:2217", true, true, true, "::1", "[::1]:2217", 2217},
        {"RFC2217://localhost:65535", true, true, true, "localhost", "localhost:65535", 65535},
        {"tcp://::1:4001", true, false, false, "", "", 0},  // an IPv6 address needs its brackets
        {"tcp://host", true, false, false, "", "", 0},
        {"tcp://host:", true, false, false, "", "", 0},
        {"tcp://:4001", true, false, false, "", "", 0},
        {"tcp://host:0", true, false, false, "", "", 0},
        {"tcp://host:65536", true, false, false, "", "", 0},
        {"tcp://host:40a1", true, false, false, "", "", 0},
        {"tcp://[::1:4001", true, false, false, "", "", 0},
        {"tcp://ho st:4001", true, false, false, "", "", 0},
        {"tcp://host/x:4001", true, false, false, "", "", 0},
        {"udp://host:4001", false, false, false, "", "", 0},
        {"/dev/ttyUSB0", false, false, false, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const QString entry = QString::fromLatin1(c.entry);
        EXPECT_EQ(IsNetworkPort(entry), c.network);
        NetworkAddress address;
        ASSERT_EQ(ParseNetworkAddress(entry, address), c.valid);
        // For a rejected entry the host, port and shown text in the table are fillers: what the
        // address holds after a failed parse is not checked.
        if (!c.valid) continue;
        EXPECT_EQ(address.rfc2217, c.rfc2217);
        EXPECT_EQ(address.host, QString::fromLatin1(c.host));
        EXPECT_EQ(address.port, c.port);
        // The host is stored without its brackets and shown with them: "::1" and 2217 must come
        // out as "[::1]:2217", or the port could not be told from the address.
        EXPECT_EQ(address.Shown(), QString::fromLatin1(c.shown));
    }
}

TEST(Rfc2217Test, EveryByteValueCrossesExactHoweverTheStreamIsCut)
{
    rfc2217::Bytes frame;
    for (int i = 0; i < 256; ++i) frame.push_back(std::uint8_t(i));
    // Four 0xFF in a row followed by 0xF0 and 0xFA, which are telnet command codes when they come
    // after a lone 0xFF. A decoder that paired the 0xFF bytes wrongly would take these data bytes
    // for commands.
    frame.insert(frame.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFA});
    rfc2217::Bytes wire;
    rfc2217::Encode(frame.data(), int(frame.size()), wire);
    EXPECT_EQ(wire.size(), frame.size() + 5);  // the five 0xFF doubled, nothing else
    // The server's own words between the bytes: a notification, a NOP, an unknown subnegotiation.
    const rfc2217::Bytes noise =
        B({255, 250, 44, 107, 0x30, 255, 240, 255, 241, 255, 250, 99, 1, 255, 255, 2, 255, 240});
    // The first 0xFF of the data is at offset 255, so offset 100 lies between two plain data bytes
    // and the noise splits no doubled pair. The noise holds a doubled 255 of its own, which must
    // not end the unknown subnegotiation.
    wire.insert(wire.begin() + 100, noise.begin(), noise.end());
    // With a cut of 1 every escape sequence is spread over several Feed calls, so the decoder must
    // carry its state between them. The wire is 285 bytes long (262 of data, 5 doublings, 18 of
    // noise); a cut of 7 therefore ends in a piece of 5, which is what the min below allows for.
    for (const std::size_t cut : {std::size_t(1), std::size_t(2), std::size_t(7), wire.size()}) {
        SCOPED_TRACE(cut);
        rfc2217::Decoder decoder;
        rfc2217::Bytes data, reply;
        for (std::size_t at = 0; at < wire.size(); at += cut)
            decoder.Feed(wire.data() + at, int(std::min(cut, wire.size() - at)), data, reply);
        EXPECT_EQ(data, frame);
        EXPECT_TRUE(reply.empty());
    }
}

TEST(Rfc2217Test, TheClientAgreesToItsSubsetAndRefusesTheRest)
{
    using ComPort = rfc2217::Decoder::ComPort;
    // `from` is made of telnet triples: 255, a verb (251 WILL, 252 WONT, 253 DO, 254 DONT) and an
    // option. A refusal mirrors the request, so DO 24 gets WONT 24 and WILL 31 gets DONT 31.
    const struct {
        const char* what;
        rfc2217::Bytes from, reply;
        // Stays Unknown until the server has said something about option 44: DO makes it Agreed,
        // DONT makes it Refused.
        ComPort comPort;
        // True as soon as the server turns BINARY down in either direction, whether it will not
        // send it (WONT 0) or will not take it (DONT 0).
        bool binaryRefused;
    } cases[] = {
        // Its WILL ECHO is the one thing to answer: the rest acknowledges the greeting.
        {"ser2net's opening",
         B({255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0, 255, 253, 44}),
         B({255, 254, 1}), ComPort::Agreed, false},
        {"acknowledgements said twice",
         B({255, 251, 0, 255, 251, 0, 255, 253, 44, 255, 253, 44}),
         {},
         ComPort::Agreed,
         false},
        {"an option we do not speak", B({255, 253, 24, 255, 251, 31}), B({255, 252, 24, 255, 254, 31}),
         ComPort::Unknown, false},
        {"a server without COM-PORT-OPTION", B({255, 254, 44}), B({255, 252, 44}), ComPort::Refused, false},
        {"a server that will not send BINARY", B({255, 252, 0, 255, 253, 44}), {}, ComPort::Agreed, true},
        {"one that will not take it, said twice", B({255, 254, 0, 255, 254, 0, 255, 254, 3}),
         B({255, 252, 0, 255, 252, 3}), ComPort::Unknown, true},
        // A request repeated is refused once; once the server has taken note, a new one is answered.
        {"an option we do not speak, asked again and again",
         B({255, 251, 99, 255, 253, 98, 255, 251, 99, 255, 253, 98, 255, 251, 99, 255, 253, 98}),
         B({255, 254, 99, 255, 252, 98}), ComPort::Unknown, false},
        {"asked again after the server took note",
         B({255, 251, 99, 255, 252, 99, 255, 251, 99, 255, 253, 98, 255, 254, 98, 255, 253, 98}),
         B({255, 254, 99, 255, 254, 99, 255, 252, 98, 255, 252, 98}), ComPort::Unknown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rfc2217::Decoder decoder;
        rfc2217::Bytes data, reply;
        decoder.Feed(c.from.data(), int(c.from.size()), data, reply);
        // Negotiation must never leak into the data, where a caller would take it for bytes from
        // the serial line.
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(decoder.ComPortOption(), c.comPort);
        EXPECT_EQ(decoder.BinaryRefused(), c.binaryRefused);
        EXPECT_TRUE(decoder.HeardTelnet());
    }
}

TEST(Rfc2217Test, TheSettingsAreAskedAndConfirmedByTheServersAnswers)
{
    LineSettings line;
    line.baud = 9600;
    line.dataBits = 7;
    line.parity = ptEvenParity;
    line.stopBits = sbTwoStopBits;
    line.flow = fcRtsCts;
    // One subnegotiation for each setting, numbered 1 to 5, with the rate as four bytes, high byte
    // first: 9600 is 0x00002580. The rest are 7 data bits, code 3 for even parity, 2 for two stop
    // bits and 3 for RTS/CTS.
    EXPECT_EQ(rfc2217::SettingsRequest(line),
              B({255, 250, 44, 1,   0,   0,   0x25, 0x80, 255, 240, 255, 250, 44,  2,   7,  255, 240, 255, 250,
                 44,  3,   3,  255, 240, 255, 250,  44,   4,   2,   255, 240, 255, 250, 44, 5,   3,   255, 240}));
    line.baud = 0xFF;  // a rate byte of 0xFF is doubled like any other
    // Four header bytes and the three zero bytes of the rate come first, so the low byte is at
    // index 7 and its double at index 8.
    EXPECT_EQ(rfc2217::SettingsRequest(line)[7], 0xFF);
    EXPECT_EQ(rfc2217::SettingsRequest(line)[8], 0xFF);
    // Back to 9600, the rate against which the answers below are judged.
    line.baud = 9600;

    // The server's answers carry the number of the request plus 100: 101 for the rate, 102 for the
    // data size, 103 for the parity and 104 for the stop size.
    const rfc2217::Bytes rate = B({255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240});
    const rfc2217::Bytes size = B({255, 250, 44, 102, 7, 255, 240});
    const rfc2217::Bytes even = B({255, 250, 44, 103, 3, 255, 240});
    const rfc2217::Bytes odd = B({255, 250, 44, 103, 2, 255, 240});
    const rfc2217::Bytes two = B({255, 250, 44, 104, 2, 255, 240});
    const rfc2217::Bytes close = B({255, 250, 44, 101, 0, 0, 0x25, 0xE0, 255, 240});  // 9696: within 3 %
    // 0x4B00 is 19200, twice the rate asked and far outside the tolerance.
    const rfc2217::Bytes far = B({255, 250, 44, 101, 0, 0, 0x4B, 0x00, 255, 240});
    const struct {
        const char* what;
        std::vector<rfc2217::Bytes> answers;
        bool confirmed;
    } cases[] = {
        {"all four", {rate, size, even, two}, true},
        {"the flow control unanswered is no matter", {two, even, size, rate}, true},
        {"a rate the divisor allows", {close, size, even, two}, true},
        {"the stop size unanswered", {rate, size, even}, false},
        {"another parity", {rate, size, odd, two}, false},
        {"another rate", {far, size, even, two}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rfc2217::Decoder decoder;
        rfc2217::Bytes data, reply;
        // All answers go to the same decoder, which gathers them in whatever order they come.
        // Confirmed then needs rate, data size, parity and stop size, each present and matching.
        for (const rfc2217::Bytes& a : c.answers) decoder.Feed(a.data(), int(a.size()), data, reply);
        EXPECT_EQ(decoder.Confirmed(line), c.confirmed);
        // Forgetting must undo a confirmation, otherwise old answers could pass for the reply to a
        // later change.
        decoder.ForgetAnswers();
        EXPECT_FALSE(decoder.Confirmed(line));
    }
}

// The virtual slave served as raw RTU over TCP.
class TcpSlave {
public:
    // The slave prints its URL as its first line, and the constructor waits up to five seconds for
    // it. With port 0 the system picks the number, so this line is how the test learns it. If
    // nothing comes the URL is empty, which the tests check for.
    explicit TcpSlave(const QString& address)
        : program_(QStringLiteral(RTU_SLAVE_PATH), {QStringLiteral("--tcp"), address}),
          url_(QString::fromUtf8(program_.NextLine(std::chrono::seconds(5))))
    {
    }
    QString Url() const { return url_; }
    int Port() const { return url_.section(u':', -1).toInt(); }

private:
    // Must stay ahead of url_: members are initialised in order of declaration, and url_ is read
    // from the running program.
    ChildProcess program_;
    QString url_;
};

// A 06H write and its echo, the reply of every slave.
void ExpectWriteAnswered(TCommPort& port, const QByteArray& value)
{
    // `value` is the two bytes for register 5, which makes a frame of eight bytes with its CRC.
    // The ASSERT below leaves this helper alone; the calling test carries on after a failure.
    const QByteArray request = WithCrcRaw(QByteArray("\x01\x06\x00\x05", 4) + value);
    ASSERT_EQ(port.Write(request.constData(), int(request.size())), request.size());
    EXPECT_EQ(ReadFromPort(port, int(request.size())).toHex(' '), request.toHex(' '));
}

TEST_F(NetworkPortTest, RawTcpCarriesTheFrameBytesBothWaysAndTakesNoLockFile)
{
    QTemporaryDir locks;
    SeamGuard seams;
    // Points the lock folder at an empty temporary one, so that a lock file taken by the device
    // would be seen there.
    seams->lockFolder = locks.path();
    TcpSlave slave(QStringLiteral("127.0.0.1:0"));
    ASSERT_TRUE(slave.Url().startsWith(QStringLiteral("tcp://127.0.0.1:"))) << "rtu-slave --tcp did not start";
    MapTo(slave.Url());
    OpenAndWait(device_);
    ASSERT_TRUE(device_.Active());
    ExpectWriteAnswered(device_, QByteArray("\x12\x34", 2));
    // The value 0xFFFF shows that raw TCP applies no telnet escaping: doubled bytes would spoil
    // the frame and its CRC.
    ExpectWriteAnswered(device_, QByteArray("\xFF\xFF", 2));
    // A read of registers: the reply has what was written.
    const QByteArray read = WithCrcRaw(QByteArray("\x01\x03\x00\x05\x00\x01", 6));
    device_.Write(read.constData(), int(read.size()));
    // Seven bytes: address, function, byte count, two of data and two of CRC.
    EXPECT_EQ(ReadFromPort(device_, 7).toHex(' '), WithCrcRaw(QByteArray("\x01\x03\x02\xFF\xFF", 5)).toHex(' '));
    // Looked at while the port is still open, since a lock removed on closing would otherwise go
    // unnoticed.
    EXPECT_TRUE(QDir(locks.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    device_.SetActive(false);
    EXPECT_EQ(device_.State(), PortState::Closed);
}

TEST_F(NetworkPortTest, AnIPv6AddressAndAHostNameReachTheServer)
{
    TcpSlave v6(QStringLiteral("[::1]:0"));
    ASSERT_TRUE(v6.Url().startsWith(QStringLiteral("tcp://[::1]:"))) << "rtu-slave --tcp [::1]:0 did not start";
    MapTo(v6.Url());
    OpenAndWait(device_);
    ExpectWriteAnswered(device_, QByteArray("\x00\x01", 2));
    device_.SetActive(false);

    TcpSlave v4(QStringLiteral("127.0.0.1:0"));
    MapTo(QStringLiteral("tcp://localhost:%1").arg(v4.Port()));
    OpenAndWait(device_);
    ExpectWriteAnswered(device_, QByteArray("\x00\x02", 2));
}

TEST_F(NetworkPortTest, EachFailureToConnectGivesItsCauseWithinTheDeadlineWhileTheWindowRepaints)
{
    Socket refusing;  // bound, never listening
    Socket full;      // listening, never accepting, its one place taken
    // With a backlog of 0, Linux still queues one finished connection. Once `taker` fills that
    // place, further attempts get no answer, and the connect runs into its deadline instead of
    // being refused.
    ASSERT_EQ(listen(full.Fd(), 0), 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(std::uint16_t(full.Port()));
    const int taker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(taker, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    Socket silent;  // takes connections, says nothing
    ASSERT_EQ(listen(silent.Fd(), 4), 0);
    // Telnet servers that will not speak COM-PORT-OPTION, and that answer the settings with
    // others than were asked.
    TelnetPeer plain(B({255, 254, 44}));
    // Agrees to option 44 but then reports 0x04B0, which is 1200 bit/s. The device is still at its
    // default of 115200 with 8 data bits, no parity and 1 stop bit, so the rate alone prevents the
    // confirmation.
    TelnetPeer other(B({255, 253, 44}), B({255, 250, 44,  101, 0,   0, 0x04, 0xB0, 255, 240, 255, 250, 44, 102, 8,  255,
                                           240, 255, 250, 44,  103, 1, 255,  240,  255, 250, 44,  104, 1,  255, 240}));
    const QString p = QStringLiteral("127.0.0.1:%1");
    const struct {
        QString entry, cause;
        bool waits;
    } cases[] = {
        {QStringLiteral("tcp://") + p.arg(refusing.Port()),
         QStringLiteral("(connection refused: 127.0.0.1:%1)").arg(refusing.Port()), false},
        {QStringLiteral("tcp://no-such-host.invalid:5020"), QStringLiteral("(no such host: no-such-host.invalid)"),
         false},
        {QStringLiteral("tcp://") + p.arg(full.Port()),
         QStringLiteral("(no answer from 127.0.0.1:%1 within 3 s)").arg(full.Port()), true},
        {QStringLiteral("rfc2217://") + p.arg(silent.Port()),
         QStringLiteral("(no answer from 127.0.0.1:%1 within 3 s)").arg(silent.Port()), true},
        {QStringLiteral("rfc2217://") + p.arg(plain.Port()),
         QStringLiteral("(127.0.0.1:%1 does not speak RFC 2217)").arg(plain.Port()), false},
        {QStringLiteral("rfc2217://") + p.arg(other.Port()),
         QStringLiteral("(127.0.0.1:%1 did not confirm the port's settings)").arg(other.Port()), false},
        {QStringLiteral("tcp://gateway"), QStringLiteral("(not a network address: tcp://gateway)"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        MapTo(c.entry);
        int ticks = 0;
        // Fires only while events are being processed, so it stands in for a window's repaints. A
        // wait of 3 s has room for about 60 ticks of 50 ms; a wait that blocked the loop would
        // give next to none.
        QTimer paint;
        QObject::connect(&paint, &QTimer::timeout, [&] { ++ticks; });
        paint.start(50);
        const std::optional<EComm32Error> e = CommErrorOf([&] { OpenAndWait(device_); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Code(), ceOpen);
        EXPECT_EQ(e->Message(), QStringLiteral("Serial port: \"COM9\" - Cannot open COM port"));
        EXPECT_EQ(e->Details(), c.cause);
        EXPECT_FALSE(device_.Active());
        // The deadline is waited out with the event loop running, not on it.
        if (c.waits) {
            EXPECT_GT(ticks, 10);
        }
    }
    // Held until all cases have run, because closing it earlier could change how the full server
    // behaves.
    close(taker);
}

TEST_F(NetworkPortTest, TheCausesAreInTheMessageLocale)
{
    const int port = FreePort();
    MapTo(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    const struct {
        const char* locale;
        QString cause;
    } cases[] = {
        {"zh_CN.UTF-8", QStringLiteral("(连接被拒绝: 127.0.0.1:%1)").arg(port)},
        {"zh_TW.UTF-8", QStringLiteral("(連線被拒絕: 127.0.0.1:%1)").arg(port)},
        {"C", QStringLiteral("(connection refused: 127.0.0.1:%1)").arg(port)},
    };
    for (const auto& c : cases) {
        // Covers the fixture's LC_ALL for one pass. The device was built under the C locale, so
        // its messages must follow the locale in force when the open fails, not the one at
        // construction.
        const EnvVar locale("LC_ALL", c.locale);
        const std::optional<EComm32Error> e = CommErrorOf([&] { OpenAndWait(device_); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Details(), c.cause);
    }
}

TEST_F(NetworkPortTest, ASettingTheServerAnswersWithAnotherValueIsRefusedAsADriverRefusesIt)
{
    // It keeps its port at 115200 bit/s, 8 data bits, no parity, 1 stop bit, whatever it is asked.
    TelnetPeer stubborn(B({255, 253, 44}),
                        B({255, 250, 44,  101, 0,   1, 0xC2, 0x00, 255, 240, 255, 250, 44, 102, 8,  255,
                           240, 255, 250, 44,  103, 1, 255,  240,  255, 250, 44,  104, 1,  255, 240}));
    MapTo(QStringLiteral("rfc2217://127.0.0.1:%1").arg(stubborn.Port()));
    OpenAndWait(device_);  // what it keeps is what is asked
    std::vector<EComm32Error> refused;
    // Set after the open, so what is collected comes from the changes made below.
    device_.OnSettingRefused = [&](const EComm32Error& e) { refused.push_back(e); };
    int settled = 0;
    device_.OnSettled = [&] { ++settled; };
    // The setter returns before the server has answered, so a refusal cannot be thrown from it; it
    // arrives later through OnSettingRefused.
    EXPECT_NO_THROW(device_.SetBaudRate(9600));
    EXPECT_GT(device_.PendingMs(), 0);
    // OnSettled follows a refused change as well as an accepted one, and the refusal must have
    // been reported by then.
    ASSERT_TRUE(WaitFor([&] { return settled == 1; }));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Code(), ceSetParams);
    EXPECT_EQ(refused[0].Message(), QStringLiteral("Serial port: \"COM9\" - Cannot set COM port parameters"));
    EXPECT_EQ(device_.PendingMs(), 0);
    EXPECT_TRUE(device_.Active());
    // Asks for the rate the server reports, 0x0001C200, so this change settles without a second
    // refusal and shows that the port still works after the first.
    device_.SetBaudRate(115200);
    ASSERT_TRUE(WaitFor([&] { return settled == 2; }));
    EXPECT_EQ(refused.size(), 1u);
}

// A server that floods us with requests and never reads: a request repeated is refused once,
// and answers it will not take are queued up to a bound, past which the line is dropped, saying
// why.
TEST_F(NetworkPortTest, AServerThatFloodsAndNeverReadsCostsBoundedMemoryAndADroppedLineSaysWhy)
{
    {
        SCOPED_TRACE("the same two requests, over and over");
        FloodPeer peer(B({255, 251, 99, 255, 253, 98}));
        MapTo(QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.Port()));
        OpenAndWait(device_);
        // Measured after the open, so the cost of connecting is left out of the difference.
        const long before = ResidentKib();
        // The shift binds tighter than the comparison: the wait is for more than 1048576 bytes, or
        // 1 MiB, to have been sent.
        EXPECT_TRUE(WaitFor([&] { return peer.Sent() > 1u << 20; }, 10s)) << peer.Sent();
        // Here running out of time is the success: the line has to stay open for the full two
        // seconds.
        EXPECT_FALSE(WaitFor([&] { return device_.State() != PortState::Open; }, 2s));  // heard out, at a pace
        EXPECT_LT(ResidentKib() - before, 10 * 1024);
        device_.SetActive(false);
    }
    {
        SCOPED_TRACE("a request the server takes back each time, so each is answered");
        // WILL 99 followed by WONT 99 resets the option each round, so the next WILL earns a new
        // refusal. As the peer never reads, these replies pile up until the bound is reached.
        FloodPeer peer(B({255, 251, 99, 255, 252, 99}));
        MapTo(QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.Port()));
        OpenAndWait(device_);
        const long before = ResidentKib();
        ASSERT_TRUE(WaitFor([&] { return !device_.LostCause().isEmpty(); }, 30s)) << peer.Sent();
        EXPECT_LT(ResidentKib() - before, 10 * 1024);
        EXPECT_EQ(device_.LostCause(),
                  QStringLiteral("(127.0.0.1:%1 sends and takes nothing: the connection is dropped)").arg(peer.Port()));
        EXPECT_NE(device_.State(), PortState::Open);
        // Closes the device while the peer still exists, so that it does not go on trying to
        // reconnect during what follows.
        device_.SetActive(false);
    }
}

TEST_F(NetworkPortTest, ADroppedConnectionOpensAgainOnceTheServerIsBackUnlessClosedMeanwhile)
{
    // An optional, so that the server can be stopped and started again in the middle of the test.
    std::optional<TcpSlave> slave(std::in_place, QStringLiteral("127.0.0.1:0"));
    // The mapping names this port, so the restarted server must take the same number for the
    // device to find it.
    const int port = slave->Port();
    ASSERT_GT(port, 0);
    MapTo(slave->Url());
    int returns = 0;
    device_.OnReturn = [&] { ++returns; };
    OpenAndWait(device_);
    const unsigned opens = device_.Opens();

    slave.reset();  // the server goes: a lost line
    ASSERT_TRUE(WaitFor([&] { return device_.WaitingForDevice(); }));
    EXPECT_FALSE(device_.Active());
    // The condition is never true, so this is a pause of fixed length, during which the device
    // must neither open nor give up.
    WaitFor([] { return false; }, 1500ms);  // tries that are refused
    EXPECT_TRUE(device_.WaitingForDevice());
    slave.emplace(QStringLiteral("127.0.0.1:%1").arg(port));
    ASSERT_EQ(slave->Port(), port);
    ASSERT_TRUE(WaitFor([&] { return device_.Active(); }));
    // OnReturn was set before the first open, so a count of 1 also shows that an ordinary open
    // does not raise it. Likewise Opens grows by one, without counting the refused tries.
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(device_.Opens(), opens + 1);
    ExpectWriteAnswered(device_, QByteArray("\x43\x21", 2));

    slave.reset();
    ASSERT_TRUE(WaitFor([&] { return device_.WaitingForDevice(); }));
    device_.SetActive(false);  // 关闭串口 meanwhile
    EXPECT_EQ(device_.State(), PortState::Closed);
    slave.emplace(QStringLiteral("127.0.0.1:%1").arg(port));
    // The server is back, so a device that still waited would reconnect; nothing may happen in
    // this time.
    WaitFor([] { return false; }, 2500ms);
    EXPECT_FALSE(device_.Active());
    EXPECT_EQ(returns, 1);
}

// ser2net in front of a pseudo-terminal, speaking RFC 2217 on 127.0.0.1 only.
class Ser2Net {
public:
    // Any early return leaves ready_ false, so callers must check Ready() before they use the URL.
    explicit Ser2Net(const std::string& terminal)
    {
        // The system folders come first because they are often missing from an ordinary user's
        // PATH, which is searched next.
        const QString program = QStandardPaths::findExecutable(
            QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
        const QString found = program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("ser2net")) : program;
        if (found.isEmpty() || !dir_.isValid()) return;
        port_ = FreePort();
        QFile config(dir_.filePath(QStringLiteral("ser2net.yaml")));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(QStringLiteral("connection: &bench\n"
                                    "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                    "  connector: serialdev,%2,115200n81,local\n"
                                    "  options:\n"
                                    "    kickolduser: true\n")
                         .arg(port_)
                         .arg(QString::fromStdString(terminal))
                         .toUtf8());
        // Closed before the program starts, so the configuration is complete on disk when it is
        // read.
        config.close();
        // In the foreground (-n), its log (-d) out of the test's way.
        process_.emplace(found,
                         QStringList{QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"),
                                     config.fileName(), QStringLiteral("-P"), dir_.filePath(QStringLiteral("pid"))},
                         ChildProcess::Options{false, true});
        // Up once it listens; asked of the system's sockets, not by connecting, which would open
        // the terminal.
        const QByteArray listening =
            QStringLiteral("0100007F:%1 00000000:0000 0A").arg(port_, 4, 16, QChar(u'0')).toUpper().toLatin1();
        ready_ = WaitFor([&] {
            QFile tcp(QStringLiteral("/proc/net/tcp"));
            return tcp.open(QIODevice::ReadOnly) && tcp.readAll().contains(listening);
        });
    }
    bool Ready() const { return ready_; }
    QString Url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port_); }

private:
    // Declared before the process, so it is destroyed after it: the configuration and pid file
    // stay in place while the server runs.
    QTemporaryDir dir_;
    std::optional<ChildProcess> process_;
    int port_ = 0;
    bool ready_ = false;
};

class Rfc2217PortTest : public NetworkPortTest {
protected:
    // The check is here and not in a constructor because a fatal ASSERT needs a void function;
    // when it fails in SetUp, the test body is not run.
    void SetUp() override
    {
        ASSERT_TRUE(server_.Ready()) << "ser2net did not start (scripts/setup installs it)";
        MapTo(server_.Url());
    }
    // Must come before server_, whose initialiser needs the path of the terminal's slave side.
    PtyPair pty_;
    Ser2Net server_{pty_.SlavePath()};
};

TEST_F(Rfc2217PortTest, TheServersPortTakesThePortsSettingsAtOpenAndWhenOneChanges)
{
    const struct {
        int baud;
        TParity parity;
        TStopBits stop;
    } cases[] = {
        {9600, ptEvenParity, sbTwoStopBits}, {19200, ptOddParity, sbOneStopBit}, {1200, ptOddParity, sbTwoStopBits}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        // Set while the port is closed, so these values reach the server with the open itself.
        device_.SetBaudRate(c.baud);
        device_.SetParity(c.parity);
        device_.SetStopBits(c.stop);
        OpenAndWait(device_);
        ASSERT_TRUE(device_.Active());
        // A pseudo-terminal keeps no data size and no parity enable: its rate, stop bits and
        // the odd flag show what came.
        const LineProbe line = ProbeLine(pty_.Master());
        EXPECT_EQ(line.ospeed, unsigned(c.baud));
        EXPECT_EQ(line.twoStopBits, c.stop == sbTwoStopBits);
        EXPECT_EQ(line.oddParity, c.parity == ptOddParity);
        device_.SetActive(false);
    }
    OpenAndWait(device_);
    // While open: the setter returns at once, and the server's port has it once it has answered.
    device_.SetBaudRate(4800);
    ASSERT_TRUE(WaitFor([&] { return device_.PendingMs() == 0; }));
    EXPECT_EQ(ProbeLine(pty_.Master()).ospeed, 4800u);
    // The last case above left two stop bits, so this is a real change.
    device_.SetStopBits(sbOneStopBit);
    ASSERT_TRUE(WaitFor([&] { return device_.PendingMs() == 0; }));
    EXPECT_FALSE(ProbeLine(pty_.Master()).twoStopBits);
}

TEST_F(Rfc2217PortTest, ARateChangeReturnsAtOnceAndTheServersPortHasItOnceConfirmed)
{
    OpenAndWait(device_);
    int settled = 0, refused = 0;
    device_.OnSettled = [&] { ++settled; };
    device_.OnSettingRefused = [&](const EComm32Error&) { ++refused; };
    EventProbe probe;
    // Asked of the server and back, with no event delivered beneath the setter.
    EXPECT_EQ(probe.Beneath([&] { device_.SetBaudRate(2400); }), 0);
    EXPECT_GT(device_.PendingMs(), 0);
    ASSERT_TRUE(WaitFor([&] { return settled == 1; }));
    EXPECT_EQ(ProbeLine(pty_.Master()).ospeed, 2400u);
    // Two changes in a row: each answer is told apart, and the last is what the port has.
    device_.SetBaudRate(19200);
    device_.SetStopBits(sbTwoStopBits);
    // The count goes from 1 to 2 for both changes together, so by then the rate and the stop bits
    // must both be in place.
    ASSERT_TRUE(WaitFor([&] { return settled == 2; }));
    const LineProbe line = ProbeLine(pty_.Master());
    EXPECT_EQ(line.ospeed, 19200u);
    EXPECT_TRUE(line.twoStopBits);
    EXPECT_EQ(refused, 0);
}

TEST_F(Rfc2217PortTest, FFBytesCrossExactBothWays)
{
    OpenAndWait(device_);
    ASSERT_TRUE(device_.Active());
    const QByteArray write = WithCrcRaw(QByteArray("\x01\x06\x00\x05\xFF\xFF", 6));
    // An odd run of 0xFF with no frame around it: if one were lost or paired wrongly on the way,
    // the count would no longer match.
    const QByteArray free("\xFF\xFF\xFF", 3);
    device_.Write(write.constData(), int(write.size()));
    device_.Write(free.constData(), int(free.size()));
    EXPECT_EQ(pty_.Read(int(write.size() + free.size())).toHex(' '), (write + free).toHex(' '));
    // The read above takes the expected 11 bytes, so surplus ones, such as 0xFF left doubled,
    // would show up here.
    EXPECT_TRUE(pty_.ReadUntilQuiet(100ms).isEmpty());
    const QByteArray reply = WithCrcRaw(QByteArray("\x01\x03\x04\xFF\xFF\x00\xFF", 7));
    pty_.Write(reply);
    EXPECT_EQ(ReadFromPort(device_, int(reply.size())).toHex(' '), reply.toHex(' '));
    char more;
    // Nothing may follow the nine bytes of the reply; a timeout is the expected result.
    EXPECT_FALSE(WaitFor([&] { return device_.Read(&more, 1) > 0; }, 100ms));
}

}  // namespace
