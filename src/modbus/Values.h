#pragma once
// The values of a read reply as numbers: registers as hex words, unsigned or signed 16-bit
// numbers, or pairs of them as 32-bit integers and floats in each of the four orders; coils and
// inputs as bits. Each value carries the address it was read from, counted from the request's
// start. A reply whose CRC is wrong, or that carries another number of values than its request
// asked, is decoded only as far as its bytes go, and says so.

#include "modbus/Response.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace modbus {

enum class ValueFormat : std::uint8_t { Hex, Unsigned16, Signed16, Unsigned32, Signed32, Float32, Bits };

// Which register of a pair holds the high word (AB first or CD first), and whether the bytes of
// each word are swapped: ABCD is Modbus's big-endian order, CDAB its word-swapped one.
enum class WordOrder : std::uint8_t { ABCD, CDAB, BADC, DCBA };

struct ValueChoice {
    ValueFormat format = ValueFormat::Unsigned16;
    WordOrder order = WordOrder::ABCD;  // of 32-bit values only

    bool operator==(const ValueChoice& other) const
    {
        return format == other.format && (order == other.order || !Wide());
    }
    bool operator!=(const ValueChoice& other) const { return !(*this == other); }
    bool Wide() const
    {
        return format == ValueFormat::Unsigned32 || format == ValueFormat::Signed32 || format == ValueFormat::Float32;
    }
    // How many registers make one value.
    int Registers() const { return Wide() ? 2 : 1; }
};

// Registers read unsigned; coils and inputs as bits.
ValueChoice DefaultValueChoice(std::uint8_t function) noexcept;
// Every choice a function's values can take, in the order they are offered.
std::vector<ValueChoice> ValueChoices(std::uint8_t function);
// The settings file's name of a choice ("u16", "float-cdab", "bits") and back; false for a
// name that is none, or one the function cannot take.
QString ValueChoiceKey(ValueChoice choice);
bool ParseValueChoice(const QString& key, std::uint8_t function, ValueChoice& choice);

// A read request of 01H to 04H: what its reply answers.
struct ReadRequest {
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
};
// 01H and 02H read bits; 03H and 04H registers.
bool IsBitRead(std::uint8_t function) noexcept;
// The byte count a good reply to it carries: its bits packed eight to a byte, or two bytes a
// register.
int ReplyByteCount(const ReadRequest& request) noexcept;
// The request in `frame`, when it is one (8 bytes, 01H to 04H, its CRC right).
bool ParseReadRequest(const std::uint8_t* frame, int count, ReadRequest& request) noexcept;
// The addresses it reads, in decimal: "100-101", or "100" for one.
QString AddressRange(const ReadRequest& request);

struct Value {
    std::uint32_t address = 0;  // of its first register, coil or input
    double number = 0;
    QString text;  // as the format writes it
};

struct DecodedValues {
    std::vector<Value> values;
    ReplyDoubt doubt = ReplyDoubt::None;
};

// The values of the reply in `frame` to `request`, when it is a normal reply of the same slave
// and function (an exception or another frame has none, and says ByteCount). Only the values
// whose bytes the frame holds are decoded, and never more than were asked.
DecodedValues DecodeValues(const ReadRequest& request, const std::uint8_t* frame, int count, ValueChoice choice);

// A number as the format writes it: hex as four upper-case digits, integers in decimal, floats
// to 6 significant digits.
QString ValueText(double number, std::uint32_t raw, ValueChoice choice);

}  // namespace modbus
