// Request after request through the real handlers against the virtual slave program, random
// groups, addresses, counts and values, each reply checked against a model of the slave's
// data: no frame may be lost, split or corrupted. SOAK_CYCLES sets the count (300 by default;
// make soak runs 10,000).
#include "SlaveData.h"
#include "support/frames.h"
#include "support/groups.h"
#include "support/slave_program.h"
#include "support/window_fixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <random>

namespace {

// The slave's data as the test believes it to be. Holding register 100 counts by itself, so
// no read or write touches it.
struct Model {
    // The slave is not read to fill these, so the starting values must equal the ones it starts
    // with. Input registers and discrete inputs keep them for the whole run, since no request here
    // writes those two tables.
    std::vector<std::uint16_t> holding, input;
    std::vector<bool> coils, discrete;
    Model()
    {
        for (int n = 0; n < kSlaveEntries; ++n) {
            holding.push_back(std::uint16_t(n));
            input.push_back(std::uint16_t(1000 + n));
            coils.push_back(n % 3 == 0);
            discrete.push_back(n % 2 == 0);
        }
    }
};

// Packs bits as Modbus sends them, the lowest address in the lowest bit of the first byte. Ten
// bits take (10 + 7) / 8 = 2 bytes, bit 9 lands in byte 1 as 1 << 1, and the six bits left over
// stay 0. The caller keeps from + count within the table.
Bytes Packed(const std::vector<bool>& bits, int from, int count)
{
    Bytes out(size_t((count + 7) / 8), 0);
    for (int i = 0; i < count; ++i)
        if (bits[size_t(from + i)]) out[size_t(i / 8)] |= std::uint8_t(1 << (i % 8));
    return out;
}

// The value field's text of a reply, written out independently of the product.
QString ValueText(const Bytes& reply)
{
    QString text;
    // Starts behind address, function and byte count and stops before the two CRC bytes. Data
    // begins at the odd index 3, so a space after each even index closes a register: 00 2A becomes
    // "002A ". Writing i + 2 < size, not i < size - 2, keeps a short reply from wrapping the
    // unsigned size.
    for (size_t i = 3; i + 2 < reply.size(); ++i) text += QString::asprintf(i % 2 == 0 ? "%02X " : "%02X", reply[i]);
    return text;
}

QString Hex4(int v)
{
    return QString::asprintf("%04X", v);
}

// One exchange: what to type into the group's fields and the frames that must result. The third
// text is a decimal count for the reads and hexadecimal data for the writes.
struct Cycle {
    Group group;
    QString address, third;
    Bytes request, reply;  // without CRC
};

// Makes the requests and foresees the replies. A write changes the model as soon as it is made, so
// each cycle must be sent before the next one is asked for, or the later reads are compared with
// data the slave never got.
class Soak {
public:
    explicit Soak(unsigned seed) : rng_(seed) {}

    Cycle Next()
    {
        const int kind = Pick(0, 6);
        switch (kind) {
        case 0:
        case 1: {  // 01H, 02H
            // The count is drawn first because it bounds the address: the last entry read is then
            // at most kSlaveEntries - 1, and the slave has no reason to refuse the request.
            const int q = Pick(1, 80), a = Pick(0, kSlaveEntries - q);
            const bool coils = kind == 0;
            Bytes reply = {0x01, std::uint8_t(coils ? 0x01 : 0x02)};
            const Bytes data = Packed(coils ? model_.coils : model_.discrete, a, q);
            reply.push_back(std::uint8_t(data.size()));
            reply.insert(reply.end(), data.begin(), data.end());
            return {coils ? G01 : G02, Hex4(a), QString::number(q), Read(kind + 1, a, q), reply};
        }
        case 2:
        case 3: {  // 03H, 04H
            const int q = Pick(1, 60);
            // The counter is a holding register, so reads of input registers may start anywhere
            // that fits.
            const int a = kind == 2 ? AvoidCounter(q) : Pick(0, kSlaveEntries - q);
            const auto& regs = kind == 2 ? model_.holding : model_.input;
            Bytes reply = {0x01, std::uint8_t(kind + 1), std::uint8_t(2 * q)};
            for (int i = 0; i < q; ++i) {
                // Registers travel high byte first: 1000 is 03 E8. With at most 60 of them the
                // byte count is 120 and fits its single byte.
                reply.push_back(std::uint8_t(regs[size_t(a + i)] >> 8));
                reply.push_back(std::uint8_t(regs[size_t(a + i)] & 0xFF));
            }
            return {kind == 2 ? G03 : G04, Hex4(a), QString::number(q), Read(kind + 1, a, q), reply};
        }
        case 4: {  // 05H
            const int a = Pick(0, kSlaveEntries - 1);
            const bool on = Pick(0, 1) == 1;
            model_.coils[size_t(a)] = on;
            // A coil is switched on by FF 00 and off by 00 00, and the slave answers with the
            // request itself, so one frame serves as both.
            const Bytes echo = {0x01, 0x05, std::uint8_t(a >> 8), std::uint8_t(a & 0xFF), std::uint8_t(on ? 0xFF : 0),
                                0};
            return {G05, Hex4(a), on ? QStringLiteral("FF00") : QStringLiteral("0000"), echo, echo};
        }
        case 5: {  // 06H
            const int a = AvoidCounter(1), v = Pick(0, 0xFFFF);
            model_.holding[size_t(a)] = std::uint16_t(v);
            const Bytes echo = {
                0x01, 0x06, std::uint8_t(a >> 8), std::uint8_t(a & 0xFF), std::uint8_t(v >> 8), std::uint8_t(v & 0xFF)};
            return {G06, Hex4(a), Hex4(v), echo, echo};
        }
        default: {  // 10H
            const int q = Pick(1, 30), a = AvoidCounter(q);
            Bytes request = {
                0x01, 0x10, std::uint8_t(a >> 8), std::uint8_t(a & 0xFF), 0, std::uint8_t(q), std::uint8_t(2 * q)};
            QString text;
            for (int i = 0; i < q; ++i) {
                const int v = Pick(0, 0xFFFF);
                // The same value goes to the model, the frame and the typed text, so a later 03H
                // read checks that the write really arrived.
                model_.holding[size_t(a + i)] = std::uint16_t(v);
                request.push_back(std::uint8_t(v >> 8));
                request.push_back(std::uint8_t(v & 0xFF));
                text += Hex4(v) + u' ';
            }
            // The reply to 10H stops after the count; the byte count and the data are not sent
            // back.
            return {G10,
                    Hex4(a),
                    text,
                    request,
                    {0x01, 0x10, std::uint8_t(a >> 8), std::uint8_t(a & 0xFF), 0, std::uint8_t(q)}};
        }
        }
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Draws until the block lies wholly on one side of the counter. With the counter at 100 and q
    // = 30, address 70 passes, as it ends at 99, while 71 to 100 are drawn again and 101 passes.
    int AvoidCounter(int q)
    {
        for (;;) {
            const int a = Pick(0, kSlaveEntries - q);
            if (a > kCountingRegister || a + q <= kCountingRegister) return a;
        }
    }
    static Bytes Read(int code, int a, int q)
    {
        return {0x01,
                std::uint8_t(code),
                std::uint8_t(a >> 8),
                std::uint8_t(a & 0xFF),
                std::uint8_t(q >> 8),
                std::uint8_t(q & 0xFF)};
    }

    std::mt19937 rng_;
    Model model_;
};

class SoakTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE(slave_.Path().isEmpty());
        StartWithPort(1, slave_.Path());
        OpenPort();
    }
    SlaveProgram slave_;
};

TEST_F(SoakTest, EveryReplyArrivesWholeAndRight)
{
    const int cycles = qEnvironmentVariableIsSet("SOAK_CYCLES") ? qEnvironmentVariableIntValue("SOAK_CYCLES") : 300;
    // A fixed seed gives the same requests on each run, so a failing cycle number can be met
    // again.
    Soak soak(20261215);
    int checked = 0, bad = 0;
    // Five bad cycles end the run early, so a dead line does not cost three seconds for each cycle
    // left. The count checked then falls short as well.
    for (int i = 0; i < cycles && bad < 5; ++i) {
        const Cycle c = soak.Next();
        Fill(c.group, QStringLiteral("1"), c.address, c.third);
        // The logs would grow for ever over a long soak; what counts is each new line.
        Form1->ButtonClrSendData->Click();
        Form1->ButtonClrReceiveData->Click();
        FieldsOf(c.group).button->Click();
        // Ticks by hand: the timer's handler as it runs every 100 ms, without waiting for it.
        QElapsedTimer wait;
        wait.start();
        while (Form1->MemoReceive->Lines.Count() == 0 && wait.elapsed() < 3000) {
            Form1->Timer1Timer(Form1->Timer1);
            QThread::usleep(500);
        }
        const QString expectedReply = LineOf(WithCrc(c.reply));
        const bool ok = Form1->MemoSend->Lines.Count() == 1 &&
                        Form1->MemoSend->Lines[0] == LineOf(WithCrc(c.request)) &&
                        Form1->MemoReceive->Lines.Count() == 1 && Form1->MemoReceive->Lines[0] == expectedReply &&
                        (!FieldsOf(c.group).value || FieldsOf(c.group).value->Text() == ValueText(WithCrc(c.reply)));
        if (!ok) {
            ++bad;
            ADD_FAILURE() << "cycle " << i << ": sent " << LineOf(WithCrc(c.request)).toStdString() << "\n expected "
                          << expectedReply.toStdString() << "\n got " << Form1->MemoReceive->Lines.Text().toStdString();
        }
        ++checked;
    }
    std::printf("soak: %d cycles, %d frames checked, %d lost, split or corrupted\n", checked, checked, bad);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(checked, cycles);
}

}  // namespace
