#pragma once
// Expected frames, built independently of the product's codec: a bit-by-bit CRC-16/MODBUS
// appended low byte first, and the log's text of a frame.

#include "reference_crc.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes WithCrc(Bytes frame)
{
    const std::uint16_t crc = ReferenceCrc16(frame.data(), frame.size());
    frame.push_back(std::uint8_t(crc & 0xFF));
    frame.push_back(std::uint8_t(crc >> 8));
    return frame;
}

inline QString LineOf(const Bytes& frame)
{
    QString line;
    for (std::uint8_t b : frame) line += QString::asprintf("%02X ", b);
    return line;
}

inline QByteArray Raw(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// The same for a frame held as raw bytes.
inline QByteArray WithCrcRaw(const QByteArray& frame)
{
    return Raw(WithCrc(Bytes(frame.begin(), frame.end())));
}
