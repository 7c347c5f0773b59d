/*
 * Formats bytes for the logs; the last also gets its space, and a negative count gives an empty
 * line.
 */
#include "modbus/HexLine.h"

#include "modbus/HexText.h"

QString HexLine(const std::uint8_t* data, int count)
{
    QString line;
    line.reserve(3 * qMax(count, 0));
    for (int i = 0; i < count; ++i) {
        modbus::AppendHexByte(line, data[i]);
        line += QLatin1Char(' ');
    }
    return line;
}
