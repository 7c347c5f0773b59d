// Read replies as numbers: known answers for each format and order, bits in Modbus's packing, and
// replies that are short, long or corrupted marked rather than decoded as whole.

#include "modbus/Requests.h"
#include "modbus/Values.h"
#include "support/qstring_print.h"

#include <QStringList>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace modbus;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The frame grows first because AppendCrc is given the length without the checksum and fills the
// two bytes behind it. data() is taken after resize, which may move the bytes.
Bytes WithCrc(Bytes frame)
{
    frame.resize(frame.size() + 2);
    AppendCrc(frame.data(), int(frame.size()) - 2);
    return frame;
}

// A reply of slave 1 to `function` carrying `data` with its byte count.
Bytes Reply(std::uint8_t function, const Bytes& data)
{
    // The count is a single byte, so data must stay within 255 bytes or the header would hold its
    // length modulo 256.
    Bytes frame = {0x01, function, std::uint8_t(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    return WithCrc(frame);
}

// One string per value lets a single comparison check addresses, texts, order and count together:
// register 100 holding 0x0400 gives "100=1024".
QStringList Texts(const DecodedValues& decoded)
{
    QStringList texts;
    for (const Value& v : decoded.values) texts << QStringLiteral("%1=%2").arg(v.address).arg(v.text);
    return texts;
}

// The words are register bytes in the order they travel, two to a register, so a 32-bit case has
// four of them.
struct FormatCase {
    const char* name;
    Bytes words;
    ValueChoice choice;
    const char* text;
    double number;
};

// 3.14159 as a float is 0x40490FD0. ABCD sends it as it reads, CDAB swaps the two registers, BADC
// swaps the bytes within each, DCBA reverses all four. The bits FF FE 79 60 are -100000 signed and
// 2^32 - 100000 = 4294867296 unsigned.
const FormatCase kFormats[] = {
    {"float ABCD", {0x40, 0x49, 0x0F, 0xD0}, {ValueFormat::Float32, WordOrder::ABCD}, "3.14159", 3.14159},
    {"float CDAB", {0x0F, 0xD0, 0x40, 0x49}, {ValueFormat::Float32, WordOrder::CDAB}, "3.14159", 3.14159},
    {"float BADC", {0x49, 0x40, 0xD0, 0x0F}, {ValueFormat::Float32, WordOrder::BADC}, "3.14159", 3.14159},
    {"float DCBA", {0xD0, 0x0F, 0x49, 0x40}, {ValueFormat::Float32, WordOrder::DCBA}, "3.14159", 3.14159},
    {"negative float", {0xC4, 0x9A, 0x50, 0x00}, {ValueFormat::Float32, WordOrder::ABCD}, "-1234.5", -1234.5},
    {"signed 32 ABCD", {0xFF, 0xFE, 0x79, 0x60}, {ValueFormat::Signed32, WordOrder::ABCD}, "-100000", -100000},
    {"signed 32 CDAB", {0x79, 0x60, 0xFF, 0xFE}, {ValueFormat::Signed32, WordOrder::CDAB}, "-100000", -100000},
    {"unsigned 32", {0xFF, 0xFE, 0x79, 0x60}, {ValueFormat::Unsigned32, WordOrder::ABCD}, "4294867296", 4294867296.0},
    {"signed 16", {0xFF, 0xFE}, {ValueFormat::Signed16}, "-2", -2},
    {"unsigned 16", {0xFF, 0xFE}, {ValueFormat::Unsigned16}, "65534", 65534},
    {"hex", {0x04, 0x0a}, {ValueFormat::Hex}, "040A", 0x040A},
};

TEST(Values, EachFormatAndOrderGivesItsKnownAnswer)
{
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const std::uint16_t registers = std::uint16_t(c.words.size() / 2);
        const ReadRequest request{1, MODBUS_FC_READ_HOLDING_REGISTERS, 100, registers};
        const Bytes reply = Reply(MODBUS_FC_READ_HOLDING_REGISTERS, c.words);
        const DecodedValues decoded = DecodeValues(request, reply.data(), int(reply.size()), c.choice);
        EXPECT_EQ(decoded.doubt, ReplyDoubt::None);
        ASSERT_EQ(decoded.values.size(), 1u);
        EXPECT_EQ(decoded.values[0].address, 100u);
        EXPECT_EQ(decoded.values[0].text, QString::fromLatin1(c.text));
        // The tolerance grows with the number, from 1e-5 for small ones to about 0.012 for
        // -1234.5, because a 32-bit float holds about seven digits.
        EXPECT_NEAR(decoded.values[0].number, c.number, 1e-5 * std::max(1.0, std::abs(c.number)));
    }
}

TEST(Values, RegistersAreCountedFromTheStartAndPairsTakeTwoAddresses)
{
    const ReadRequest request{1, MODBUS_FC_READ_INPUT_REGISTERS, 100, 5};
    const Bytes reply =
        Reply(MODBUS_FC_READ_INPUT_REGISTERS, {0x04, 0x00, 0x04, 0x03, 0x00, 0x00, 0x00, 0x01, 0x12, 0x34});
    EXPECT_EQ(Texts(DecodeValues(request, reply.data(), int(reply.size()), {ValueFormat::Unsigned16})),
              QStringList({"100=1024", "101=1027", "102=0", "103=1", "104=4660"}));
    // The odd register has no partner: it is not made into half a value.
    EXPECT_EQ(Texts(DecodeValues(request, reply.data(), int(reply.size()), {ValueFormat::Unsigned32})),
              QStringList({"100=67109891", "102=1"}));
}

TEST(Values, CoilsAreBitsLeastSignificantFirstFromTheStartAddress)
{
    const ReadRequest request{1, MODBUS_FC_READ_COILS, 19, 10};
    const Bytes reply = Reply(MODBUS_FC_READ_COILS, {0xCD, 0x01});
    // 0xCD is 11001101 in binary, so from the low bit up it gives 1 0 1 1 0 0 1 1 for coils 19 to
    // 26; 0x01 adds 1 0 for 27 and 28.
    const DecodedValues decoded = DecodeValues(request, reply.data(), int(reply.size()), DefaultValueChoice(1));
    EXPECT_EQ(decoded.doubt, ReplyDoubt::None);
    QStringList bits;
    for (const Value& v : decoded.values) bits << v.text;
    EXPECT_EQ(bits.join(u' '), QStringLiteral("1 0 1 1 0 0 1 1 1 0"));
    EXPECT_EQ(decoded.values.front().address, 19u);
    EXPECT_EQ(decoded.values.back().address, 28u);
    // The padding bits of the last byte are not values.
    EXPECT_EQ(decoded.values.size(), 10u);
}

TEST(Values, AReplyThatIsNotWholeIsMarkedAndDecodedOnlyAsFarAsItGoes)
{
    // Two registers are asked for, so a matching reply has a byte count of 4. Values stop at
    // whichever ends first, the request or the data: one register gives one value, three give the
    // first two.
    const ReadRequest request{1, MODBUS_FC_READ_HOLDING_REGISTERS, 100, 2};
    struct Case {
        const char* name;
        Bytes frame;
        ReplyDoubt doubt;
        QStringList values;
    } cases[] = {
        {"fewer registers than asked", Reply(3, {0x04, 0x00}), ReplyDoubt::ByteCount, {"100=1024"}},
        {"more registers than asked",
         Reply(3, {0x04, 0x00, 0x04, 0x03, 0x00, 0x07}),
         ReplyDoubt::ByteCount,
         {"100=1024", "101=1027"}},
        {"byte count beyond the frame", WithCrc({0x01, 0x03, 0x04, 0x04, 0x00}), ReplyDoubt::ByteCount, {"100=1024"}},
        {"CRC wrong",
         {0x01, 0x03, 0x04, 0x04, 0x00, 0x04, 0x03, 0x00, 0x00},
         ReplyDoubt::Crc,
         {"100=1024", "101=1027"}},
        {"another slave",
         [] {
             // Reply computed its checksum for slave 1. Once the address changes, those two bytes
             // are cut off and a new CRC is added, so the case tests the address and not the
             // checksum.
             Bytes b = Reply(3, {0x04, 0x00, 0x04, 0x03});
             b[0] = 2;
             return WithCrc(Bytes(b.begin(), b.end() - 2));
         }(),
         ReplyDoubt::ByteCount,
         {}},
        {"an exception", WithCrc({0x01, 0x83, 0x02}), ReplyDoubt::ByteCount, {}},
        {"too short to hold a count", {0x01, 0x03, 0x02}, ReplyDoubt::ByteCount, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A wrong CRC marks the reply yet still gives both registers, while a reply of another
        // slave or an exception gives no values.
        const DecodedValues decoded = DecodeValues(request, c.frame.data(), int(c.frame.size()), {});
        EXPECT_EQ(decoded.doubt, c.doubt);
        EXPECT_EQ(Texts(decoded), c.values);
    }
}

TEST(Values, AReadRequestIsKnownOnlyWhenWholeAndOfAReadFunction)
{
    ReadRequest request;
    const Bytes read = WithCrc({0x11, 0x03, 0x00, 0x64, 0x00, 0x02});
    ASSERT_TRUE(ParseReadRequest(read.data(), int(read.size()), request));
    EXPECT_EQ(request.slave, 0x11);
    EXPECT_EQ(request.function, 3);
    EXPECT_EQ(request.start, 100);
    EXPECT_EQ(request.quantity, 2);
    // Function 6 comes here with the same length and a valid CRC, so the function code alone gets
    // this frame refused.
    const Bytes write = WithCrc({0x11, 0x06, 0x00, 0x64, 0x00, 0x02});
    EXPECT_FALSE(ParseReadRequest(write.data(), int(write.size()), request));
    Bytes bad = read;
    bad.back() ^= 1;
    EXPECT_FALSE(ParseReadRequest(bad.data(), int(bad.size()), request));
    EXPECT_FALSE(ParseReadRequest(read.data(), 7, request));
}

TEST(Values, EveryChoiceHasAKeyThatReadsBackAndNoOtherIsTaken)
{
    for (std::uint8_t function = 1; function <= 4; ++function) {
        for (const ValueChoice& choice : ValueChoices(function)) {
            ValueChoice back;
            ASSERT_TRUE(ParseValueChoice(ValueChoiceKey(choice), function, back))
                << ValueChoiceKey(choice).toStdString();
            EXPECT_TRUE(back == choice);
        }
    }
    ValueChoice choice;
    // Surrounding spaces and letter case do not matter in a key.
    EXPECT_TRUE(ParseValueChoice(QStringLiteral(" Float-CDAB "), 3, choice));
    EXPECT_EQ(choice.format, ValueFormat::Float32);
    EXPECT_EQ(choice.order, WordOrder::CDAB);
    EXPECT_FALSE(ParseValueChoice(QStringLiteral("float"), 3, choice));  // a pair needs its order
    // The format must suit the function: a float from coils is refused, and so are bits from input
    // registers.
    EXPECT_FALSE(ParseValueChoice(QStringLiteral("float-cdab"), 1, choice));
    EXPECT_FALSE(ParseValueChoice(QStringLiteral("bits"), 4, choice));
    EXPECT_FALSE(ParseValueChoice(QString(), 3, choice));
}

}  // namespace
