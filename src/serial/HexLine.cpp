/*
 * Writes each byte as two upper-case digits and a blank, filling exactly the length reserved; a
 * negative count gives an empty line.
 */
#include "serial/HexLine.h"

QString HexLine(const std::uint8_t* data, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    QString line(3 * qMax(count, 0), Qt::Uninitialized);
    QChar* out = line.data();
    for (int i = 0; i < count; ++i) {
        *out++ = QLatin1Char(digits[data[i] >> 4]);
        *out++ = QLatin1Char(digits[data[i] & 0x0F]);
        *out++ = QLatin1Char(' ');
    }
    return line;
}
