// The codec: CRC-16, hex text into bytes, the hex line, and the three request layouts.
#include "modbus/Crc16.h"
#include "modbus/HexLine.h"
#include "modbus/HexText.h"
#include "modbus/Requests.h"
#include "support/qstring_print.h"
#include "support/reference_crc.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the codec functions against fixed answers, and the CRC also against a second
// implementation from the test support code. Crc wraps Crc16 for byte vectors; it casts the length
// to 16 bits, so a block has to stay under 65536 bytes. Crc16 gives the first byte on the wire in
// its high half, and the request tests rely on the same order in the last two bytes of a frame.
// Buffers are filled with 0xEE before a call, so that an untouched byte can be told from a written
// one.
std::uint16_t Crc(const Bytes& data)
{
    return Crc16(data.data(), static_cast<std::uint16_t>(data.size()));
}

TEST(Crc16, TablesFollowTheRuleAndBeginAsTheGuidePrintsThem)
{
    // The two arrays are the halves of one table word: entry 1 is 0xC0C1, its low byte C1 in the
    // high table and its high byte C0 in the low one. That exchange is what makes the result come
    // out ready to send.
    const std::uint8_t high[] = {0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41};
    const std::uint8_t low[] = {0x00, 0xC0, 0xC1, 0x01, 0xC3, 0x03, 0x02, 0xC2};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(modbus::kCrcHighTable[i], high[i]) << i;
        EXPECT_EQ(modbus::kCrcLowTable[i], low[i]) << i;
    }
    EXPECT_EQ(modbus::kCrcHighTable[255], 0x40);
    EXPECT_EQ(modbus::kCrcLowTable[255], 0x40);
}

TEST(Crc16, KnownAnswersWithTheHighByteSentFirst)
{
    // The nine digits give 0x4B37 in the usual notation and 0x374B here. An empty block returns
    // the start value 0xFFFF, which reads the same either way round.
    const struct {
        Bytes block;
        std::uint16_t crc;
    } cases[] = {
        {{}, 0xFFFF},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x374B},
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x840A},
        {{0x01, 0x05, 0x00, 0x00, 0xFF, 0x00}, 0x8C3A},
        {{0x01, 0x06, 0x00, 0x00, 0x00, 0x01}, 0x480A},
        {{0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02}, 0x23AE},
    };
    for (const auto& c : cases) EXPECT_EQ(Crc(c.block), c.crc);
}

TEST(Crc16, IsTheStandardValueWithItsBytesExchangedForAnyBlock)
{
    // The fixed seed makes a failure repeatable. Lengths up to 300 pass 255, where a length
    // counted in eight bits would wrap.
    std::mt19937 rng(1234);
    for (int len = 0; len <= 300; ++len) {
        Bytes block(static_cast<size_t>(len));
        for (auto& b : block) b = static_cast<std::uint8_t>(rng());
        const std::uint16_t standard = ReferenceCrc16(block.data(), block.size());
        EXPECT_EQ(Crc(block), std::uint16_t((standard & 0xFF) << 8 | standard >> 8)) << len;
    }
}

TEST(AsciiToHex, OnlyTheTwentyTwoAsciiDigitsCount)
{
    int digits = 0;
    // The cast makes codes from 128 up negative where char is signed, so a lookup that forgot this
    // would show here.
    for (int c = 0; c < 256; ++c) {
        const int v = modbus::AsciiToHex(static_cast<char>(c));
        if (c >= '0' && c <= '9')
            EXPECT_EQ(v, c - '0');
        else if (c >= 'a' && c <= 'f')
            EXPECT_EQ(v, c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            EXPECT_EQ(v, c - 'A' + 10);
        else
            EXPECT_EQ(v, -1) << c;
        if (v >= 0) ++digits;
    }
    EXPECT_EQ(digits, 22);
}

// The lists end in 0xEE, so a comparison also proves that nothing was written after the last
// expected byte. A lone last digit is stored as a high half but not counted: "123" gives 0x12,
// 0x30 and the count 1. In "0x1A" the 0 and the 1 pair up across the x, which leaves A alone as
// 0xA0.
struct PairCase {
    const char* text;
    int count;
    Bytes written;  // the buffer's first bytes afterwards (the rest stays 0xEE)
};

TEST(AnsiStrToChars, PairsDigitsFromTheLeftSkippingEverythingElse)
{
    const PairCase cases[] = {
        {"01 03 00 00 00 01", 6, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0xEE}},
        {"0,1;03-00 00:0001", 6, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0xEE}},
        {"FF00", 2, {0xFF, 0x00, 0xEE}},
        {"0 1", 1, {0x01, 0xEE}},
        {"ab CD", 2, {0xAB, 0xCD, 0xEE}},
        {"123", 1, {0x12, 0x30, 0xEE}},
        {"0x1A", 1, {0x01, 0xA0, 0xEE}},
        {"", 0, {0xEE, 0xEE}},
        {"xyz GHI !", 0, {0xEE, 0xEE}},
        {"\xe5\xaf\x84 12 \xff", 1, {0x12, 0xEE}},  // bytes from 80H up are separators
        {"1 3", 1, {0x13, 0xEE}},
    };
    for (const PairCase& c : cases) {
        unsigned char buf[256];
        std::fill(std::begin(buf), std::end(buf), 0xEE);
        EXPECT_EQ(modbus::AnsiStrToChars(QByteArray(c.text), buf, sizeof buf), c.count) << c.text;
        EXPECT_EQ(Bytes(buf, buf + c.written.size()), c.written) << c.text;
    }
}

TEST(AnsiStrToChars, NeverWritesPastTheCapacity)
{
    // The text has 600 pairs and a lone digit, more than the largest capacity tried. Eight extra
    // bytes after the capacity catch an overrun, also when the capacity is 0.
    const QByteArray digits = QByteArray("A5").repeated(600) + "7";
    for (int capacity : {0, 1, 2, 3, 255, 256}) {
        std::vector<unsigned char> buf(static_cast<size_t>(capacity) + 8, 0xEE);
        const int n = modbus::AnsiStrToChars(digits, buf.data(), capacity);
        EXPECT_EQ(n, capacity);
        for (int i = 0; i < capacity; ++i) EXPECT_EQ(buf[size_t(i)], 0xA5);
        for (size_t i = size_t(capacity); i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "past " << capacity;
    }
    unsigned char three[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(modbus::AnsiStrToChars("0102 0", three, 2), 2);  // the lone digit finds no room
    EXPECT_EQ(three[2], 0xEE);
}

TEST(HexLine, TwoUpperCaseDigitsAndASpacePerByte)
{
    const std::uint8_t frame[] = {0x01, 0x03, 0x0a, 0xAB, 0x00, 0xFF};
    EXPECT_EQ(HexLine(frame, 6), QStringLiteral("01 03 0A AB 00 FF "));
    EXPECT_EQ(HexLine(frame, 0), QString());
    // Three characters a byte make 255 * 3 = 765; the last byte is 254, so the line ends in FE and
    // its space.
    std::uint8_t big[255];
    for (int i = 0; i < 255; ++i) big[i] = std::uint8_t(i);
    const QString line = HexLine(big, 255);
    EXPECT_EQ(line.size(), 765);
    EXPECT_TRUE(line.startsWith(QStringLiteral("00 01 02 ")));
    EXPECT_TRUE(line.endsWith(QStringLiteral("FD FE ")));
}

TEST(Requests, TheThreeLayouts)
{
    const std::uint8_t addr[2] = {0x00, 0x00};
    const std::uint8_t value[2] = {0xFF, 0x00};
    using F = modbus::ShortFrame;
    EXPECT_EQ(modbus::BuildReadRequest(1, 0x03, addr, 1), (F{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    EXPECT_EQ(modbus::BuildReadRequest(1, 0x01, addr, 1), (F{0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0xFD, 0xCA}));
    EXPECT_EQ(modbus::BuildReadRequest(1, 0x02, addr, 1), (F{0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0xB9, 0xCA}));
    EXPECT_EQ(modbus::BuildReadRequest(1, 0x04, addr, 1), (F{0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x31, 0xCA}));
    EXPECT_EQ(modbus::BuildSingleWrite(1, 0x05, addr, value), (F{0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A}));

    // The length is 7 bytes of header, the data and 2 of CRC: 3 data bytes give 12. The register
    // count is half the byte count rounded up, so 3 bytes announce 2 registers while the byte
    // count stays 3.
    std::uint8_t frame[256];
    const std::uint8_t three[] = {0x00, 0x01, 0x02};
    ASSERT_EQ(modbus::BuildMultipleWrite(1, addr, three, 3, frame), 12);
    EXPECT_EQ(Bytes(frame, frame + 12),
              (Bytes{0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x03, 0x00, 0x01, 0x02, 0x15, 0xD7}));
    // With a count of 0 a null data pointer is allowed.
    ASSERT_EQ(modbus::BuildMultipleWrite(1, addr, nullptr, 0, frame), 9);
    EXPECT_EQ(frame[4], 0);
    EXPECT_EQ(frame[6], 0);

    // 246 data bytes make the longest frame, 255 bytes with 123 (0x7B) registers; 247 would need
    // 256 and is refused with -1.
    std::uint8_t values[246];
    for (int i = 0; i < 246; ++i) values[i] = std::uint8_t(i);
    ASSERT_EQ(modbus::BuildMultipleWrite(1, addr, values, 246, frame), 255);
    EXPECT_EQ(frame[4], 0x00);
    EXPECT_EQ(frame[5], 0x7B);
    EXPECT_EQ(frame[6], 0xF6);
    EXPECT_EQ(Crc16(frame, 255), 0);  // a frame with its CRC checks to zero
    // Without this refill the first byte would still be 0x01 from the frame before, and the check
    // for an untouched buffer would mean nothing.
    std::fill(std::begin(frame), std::end(frame), 0xEE);
    EXPECT_EQ(modbus::BuildMultipleWrite(1, addr, values, 247, frame), -1);
    EXPECT_EQ(frame[0], 0xEE);  // refused before anything is written
}

}  // namespace
