/*
 * Turns the bytes of a read reply into addressed, printable values. ParseReadRequest recovers what
 * was asked from a request frame, and DecodeValues needs that request beside the reply, because
 * the reply carries no addresses of its own. Register values pass through Joined (pairs only),
 * Number and ValueText in turn, while bits are unpacked directly. ValueChoices decides which
 * formats a function offers, and ParseValueChoice accepts a key only from that list. Nothing is
 * kept between calls.
 */
#include "modbus/Values.h"

#include "modbus/Crc16.h"
#include "modbus/Requests.h"

#include <algorithm>
#include <cstring>

namespace modbus {

bool IsBitRead(std::uint8_t function) noexcept
{
    return function == MODBUS_FC_READ_COILS || function == MODBUS_FC_READ_DISCRETE_INPUTS;
}

int ReplyByteCount(const ReadRequest& request) noexcept
{
    // Adding 7 rounds up to whole bytes: 10 coils take 17 / 8 = 2 bytes, while 10 registers take
    // 20.
    return IsBitRead(request.function) ? (request.quantity + 7) / 8 : 2 * request.quantity;
}

namespace {

const struct {
    ValueFormat format;
    const char* key;
} kFormatKeys[] = {
    {ValueFormat::Hex, "hex"},        {ValueFormat::Unsigned16, "u16"}, {ValueFormat::Signed16, "s16"},
    {ValueFormat::Unsigned32, "u32"}, {ValueFormat::Signed32, "s32"},   {ValueFormat::Float32, "float"},
    {ValueFormat::Bits, "bits"},
};
// Indexed by the numeric value of WordOrder, so both must keep the same sequence.
const char* const kOrderKeys[] = {"abcd", "cdab", "badc", "dcba"};

// The 32-bit value of two registers' bytes as they came on the line, in `order`.
std::uint32_t Joined(const std::uint8_t* w, WordOrder order)
{
    std::uint8_t b[4] = {w[0], w[1], w[2], w[3]};
    switch (order) {
    case WordOrder::ABCD: break;
    // The float 1.0 is 3F800000; in this order it arrives as 00 00 3F 80, and moving the last two
    // bytes to the front restores it.
    case WordOrder::CDAB: b[0] = w[2], b[1] = w[3], b[2] = w[0], b[3] = w[1]; break;
    case WordOrder::BADC: b[0] = w[1], b[1] = w[0], b[2] = w[3], b[3] = w[2]; break;
    case WordOrder::DCBA: b[0] = w[3], b[1] = w[2], b[2] = w[1], b[3] = w[0]; break;
    }
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

double Number(std::uint32_t raw, ValueChoice choice)
{
    switch (choice.format) {
    // Cut to 16 bits before the sign is read, so that FFFF becomes -1; taken straight to 32 bits
    // it would be 65535.
    case ValueFormat::Signed16: return double(std::int16_t(std::uint16_t(raw)));
    case ValueFormat::Signed32: return double(std::int32_t(raw));
    case ValueFormat::Float32: {
        float f;
        // Copies the bit pattern, where a cast would convert the integer's value: 3F800000 must
        // give 1.0.
        std::memcpy(&f, &raw, sizeof f);
        return double(f);
    }
    default: return double(raw);
    }
}

}  // namespace

ValueChoice DefaultValueChoice(std::uint8_t function) noexcept
{
    return IsBitRead(function) ? ValueChoice{ValueFormat::Bits} : ValueChoice{ValueFormat::Unsigned16};
}

std::vector<ValueChoice> ValueChoices(std::uint8_t function)
{
    if (IsBitRead(function)) return {{ValueFormat::Bits}, {ValueFormat::Hex}};
    std::vector<ValueChoice> choices = {{ValueFormat::Unsigned16}, {ValueFormat::Signed16}, {ValueFormat::Hex}};
    // Three wide formats in four orders add 12 choices to the 3 narrow ones.
    for (ValueFormat format : {ValueFormat::Unsigned32, ValueFormat::Signed32, ValueFormat::Float32})
        for (WordOrder order : {WordOrder::ABCD, WordOrder::CDAB, WordOrder::BADC, WordOrder::DCBA})
            choices.push_back({format, order});
    return choices;
}

QString ValueChoiceKey(ValueChoice choice)
{
    QString key;
    for (const auto& f : kFormatKeys)
        if (f.format == choice.format) key = QLatin1String(f.key);
    if (choice.Wide()) key += u'-' + QLatin1String(kOrderKeys[int(choice.order)]);
    return key;
}

bool ParseValueChoice(const QString& key, std::uint8_t function, ValueChoice& choice)
{
    const QString wanted = key.trimmed().toLower();
    // Comparing against the keys ValueChoiceKey writes keeps reading and writing in step; `choice`
    // stays untouched when none matches.
    for (const ValueChoice& offered : ValueChoices(function)) {
        if (ValueChoiceKey(offered) == wanted) {
            choice = offered;
            return true;
        }
    }
    return false;
}

bool ParseReadRequest(const std::uint8_t* frame, int count, ReadRequest& request) noexcept
{
    // The length is tested first, so a shorter frame is never indexed.
    if (count != 8 || frame[1] < MODBUS_FC_READ_COILS || frame[1] > MODBUS_FC_READ_INPUT_REGISTERS ||
        !EndsWithItsCrc(frame, count))
        return false;
    request.slave = frame[0];
    request.function = frame[1];
    request.start = std::uint16_t(frame[2] << 8 | frame[3]);
    request.quantity = std::uint16_t(frame[4] << 8 | frame[5]);
    return true;
}

QString AddressRange(const ReadRequest& request)
{
    QString range = QString::number(request.start);
    // Summed wider than 16 bits, so a range running past 65535 does not wrap to a low address.
    if (request.quantity > 1) range += u'-' + QString::number(unsigned(request.start) + request.quantity - 1);
    return range;
}

QString ValueText(double number, std::uint32_t raw, ValueChoice choice)
{
    switch (choice.format) {
    case ValueFormat::Hex: return QStringLiteral("%1").arg(raw & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
    case ValueFormat::Float32: return QString::number(number, 'g', 6);
    case ValueFormat::Bits: return QString::number(raw & 1);
    // Fixed notation without decimals keeps large values free of an exponent: 4294967295 appears
    // in full.
    default: return QString::number(number, 'f', 0);
    }
}

DecodedValues DecodeValues(const ReadRequest& request, const std::uint8_t* frame, int count, ValueChoice choice)
{
    DecodedValues decoded;
    // Five bytes are slave, function, byte count and CRC, the least that lets frame[2] and count -
    // 5 be used below. An exception reply fails here because its function code has the high bit
    // set, 83H for 03H.
    if (count < 5 || frame[0] != request.slave || frame[1] != request.function) {
        decoded.doubt = ReplyDoubt::ByteCount;
        return decoded;
    }
    const bool bits = IsBitRead(request.function);
    // Coils and inputs have no other format than bits, or their bytes in hex.
    if (bits && choice.format != ValueFormat::Hex) choice = {ValueFormat::Bits};
    if (!bits && choice.format == ValueFormat::Bits) choice = {ValueFormat::Unsigned16};
    const int asked = ReplyByteCount(request);
    // The smaller of the claimed and the real data length: a frame that claims 20 bytes but has 4
    // before its CRC holds 4, so the CRC is never decoded as data.
    const int held = std::min<int>(frame[2], count - 5);
    // A wrong CRC takes precedence, as the byte count may itself be damaged. Decoding goes on in
    // either case.
    if (!EndsWithItsCrc(frame, count))
        decoded.doubt = ReplyDoubt::Crc;
    else if (frame[2] != count - 5 || frame[2] != asked)
        decoded.doubt = ReplyDoubt::ByteCount;
    const std::uint8_t* data = frame + 3;
    if (bits && choice.format == ValueFormat::Bits) {
        // Leaves out the padding of the last byte: 10 coils in 2 bytes give 10 values, not 16.
        const int n = std::min(int(request.quantity), held * 8);
        for (int i = 0; i < n; ++i) {
            // The lowest bit comes first: the coil at start + 10 is bit 2 of the second byte.
            const std::uint32_t bit = (data[i / 8] >> (i % 8)) & 1;
            decoded.values.push_back(
                {std::uint32_t(request.start) + std::uint32_t(i), double(bit), QString::number(bit)});
        }
        return decoded;
    }
    if (bits) {  // the bytes of the bits, one value each
        const int n = std::min(asked, held);
        for (int i = 0; i < n; ++i)
            decoded.values.push_back({std::uint32_t(request.start) + std::uint32_t(8 * i), double(data[i]),
                                      QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0')).toUpper()});
        return decoded;
    }
    const int registers = std::min(int(request.quantity), held / 2);
    const int step = choice.Registers();
    // A pair cut short is dropped: 5 registers read as floats give values at offsets 0 and 2, and
    // the fifth is left out.
    for (int r = 0; r + step <= registers; r += step) {
        const std::uint8_t* w = data + 2 * r;
        const std::uint32_t raw = step == 2 ? Joined(w, choice.order) : std::uint32_t(w[0] << 8 | w[1]);
        const double number = Number(raw, choice);
        decoded.values.push_back(
            {std::uint32_t(request.start) + std::uint32_t(r), number, ValueText(number, raw, choice)});
    }
    return decoded;
}

}  // namespace modbus
