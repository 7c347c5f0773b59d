#include "comm/Rfc2217.h"

namespace rfc2217 {
namespace {

constexpr std::uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPortOption = 44;
// COM-PORT-OPTION's requests; the server answers each with its code plus 100.
constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
constexpr std::uint8_t kServerOffset = 100;
constexpr std::size_t kMaxSubnegotiation = 64;  // ours are shorter; a longer one is not ours to read

std::uint8_t ParityValue(TParity parity)
{
    switch (parity) {
    case ptOddParity: return 2;
    case ptEvenParity: return 3;
    case ptMarkParity: return 4;
    case ptSpaceParity: return 5;
    case ptNoParity: break;
    }
    return 1;
}

std::uint8_t StopValue(TStopBits stop)
{
    return stop == sbTwoStopBits ? 2 : stop == sbOne5StopBits ? 3 : 1;
}

std::uint8_t ControlValue(TFlowControl flow)
{
    return flow == fcXonXoff ? 2 : flow == fcNone ? 1 : 3;
}

void Sub(Bytes& out, std::uint8_t command, const Bytes& value)
{
    out.insert(out.end(), {kIac, kSb, kComPortOption, command});
    Encode(value.data(), int(value.size()), out);
    out.insert(out.end(), {kIac, kSe});
}

}  // namespace

void Encode(const std::uint8_t* data, int count, Bytes& out)
{
    for (int i = 0; i < count; ++i) {
        out.push_back(data[i]);
        if (data[i] == kIac) out.push_back(kIac);
    }
}

Bytes Greeting()
{
    return {kIac, kWill, kBinary,          kIac, kDo,   kBinary,       kIac, kWill, kSuppressGoAhead,
            kIac, kDo,   kSuppressGoAhead, kIac, kWill, kComPortOption};
}

Bytes SettingsRequest(const LineSettings& line)
{
    const auto rate = std::uint32_t(line.baud);
    Bytes out;
    Sub(out, kSetBaudRate,
        {std::uint8_t(rate >> 24), std::uint8_t(rate >> 16), std::uint8_t(rate >> 8), std::uint8_t(rate)});
    Sub(out, kSetDataSize, {std::uint8_t(line.dataBits)});
    Sub(out, kSetParity, {ParityValue(line.parity)});
    Sub(out, kSetStopSize, {StopValue(line.stopBits)});
    Sub(out, kSetControl, {ControlValue(line.flow)});
    return out;
}

Decoder::Decoder()
{
    doSent_[kBinary] = doSent_[kSuppressGoAhead] = true;
}

void Decoder::Feed(const std::uint8_t* in, int count, Bytes& data, Bytes& reply)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t b = in[i];
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data.push_back(b);
            break;
        case State::Iac:
            heard_ = heard_ || b != kIac;
            if (b == kIac) {
                data.push_back(b);
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                command_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                state_ = State::Data;  // NOP, GA and the like carry nothing
            }
            break;
        case State::Option:
            Negotiate(command_, b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == kIac)
                state_ = State::SubIac;
            else if (sub_.size() < kMaxSubnegotiation)
                sub_.push_back(b);
            break;
        case State::SubIac:
            if (b == kIac) {
                if (sub_.size() < kMaxSubnegotiation) sub_.push_back(b);
                state_ = State::Sub;
            } else {
                // SE ends it; anything else is a broken one, and it ends all the same.
                if (b == kSe) Subnegotiation();
                state_ = State::Data;
            }
            break;
        }
    }
}

void Decoder::Negotiate(std::uint8_t command, std::uint8_t option, Bytes& reply)
{
    const bool ours = option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
    switch (command) {
    // An option refused is refused once until the server takes note of it (its WONT or DONT):
    // asked again meanwhile, it stays refused without a word, so a server that repeats itself
    // gets no stream of answers.
    case kDo:
        // What we offer we said in the greeting; anything else we will not do.
        if (option == kComPortOption) comPort_ = ComPort::Agreed;
        if (!ours && !wontSent_[option]) reply.insert(reply.end(), {kIac, kWont, option});
        if (!ours) wontSent_[option] = true;
        break;
    case kDont:
        if (option == kComPortOption) comPort_ = ComPort::Refused;
        if (option == kBinary) binaryRefused_ = true;
        // What the greeting offered is taken back once; what it did not is off already.
        if (ours && !wontSent_[option]) reply.insert(reply.end(), {kIac, kWont, option});
        wontSent_[option] = ours;
        break;
    case kWill:
        if (option == kBinary || option == kSuppressGoAhead) {
            if (!doSent_[option]) reply.insert(reply.end(), {kIac, kDo, option});
            doSent_[option] = true;
        } else {
            if (!dontSent_[option]) reply.insert(reply.end(), {kIac, kDont, option});  // its echo above all
            dontSent_[option] = true;
        }
        break;
    case kWont:
        if (option == kBinary) binaryRefused_ = true;
        dontSent_[option] = false;
        break;
    default: break;
    }
}

void Decoder::Subnegotiation()
{
    if (sub_.size() < 3 || sub_[0] != kComPortOption) return;
    const int code = sub_[1] - kServerOffset;
    if (code < kSetBaudRate || code > kSetControl) return;  // notifications and the rest
    std::uint32_t value = 0;
    for (std::size_t i = 2; i < sub_.size(); ++i) value = value << 8 | sub_[i];
    answered_[code] = true;
    value_[code] = value;
}

void Decoder::ForgetAnswers()
{
    for (bool& a : answered_) a = false;
}

bool Decoder::Answered() const
{
    return answered_[kSetBaudRate] && answered_[kSetDataSize] && answered_[kSetParity] && answered_[kSetStopSize];
}

bool Decoder::Confirmed(const LineSettings& line) const
{
    if (!Answered()) return false;
    const long diff = long(value_[kSetBaudRate]) - line.baud;
    return (diff < 0 ? -diff : diff) * 100 <= long(line.baud) * 3 &&
           value_[kSetDataSize] == std::uint32_t(line.dataBits) && value_[kSetParity] == ParityValue(line.parity) &&
           value_[kSetStopSize] == StopValue(line.stopBits);
}

}  // namespace rfc2217
