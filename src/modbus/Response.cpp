#include "modbus/Response.h"

#include "modbus/HexText.h"
#include "modbus/Requests.h"

namespace modbus {

bool IsReadResponse(const std::uint8_t* frame, int count) noexcept
{
    if (count < 2) return false;  // a single byte has no function code
    const std::uint8_t code = frame[1];
    return code >= MODBUS_FC_READ_COILS && code <= MODBUS_FC_READ_INPUT_REGISTERS;
}

QString ResponseValueText(const std::uint8_t* frame, int count)
{
    QString text;
    for (int i = 3; i < count - 2; ++i) {
        AppendHexByte(text, frame[i]);
        if (i % 2 == 0) text += QLatin1Char(' ');
    }
    return text;
}

}  // namespace modbus
