// The frame builders from any field texts: either a refusal, or a frame of at most 255 bytes
// whose CRC checks.
#include "modbus/Crc16.h"
#include "modbus/HexText.h"
#include "modbus/Requests.h"
#include "vcl/System.h"
#include <QList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // The first byte picks the group; the rest is three field texts split at new lines.
    const QList<QByteArray> fields =
        QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split('\n');
    const QByteArray slaveText = fields.value(0), addressText = fields.value(1), third = fields.value(2);
    int slave = 0;
    if (!TryStrToInt(QString::fromUtf8(slaveText), slave)) return 0;  // refused: a conversion error
    std::uint8_t address[modbus::kFieldBufferSize] = {};
    modbus::AnsiStrToChars(addressText, address, sizeof address);
    const int group = data[0] % 7;
    if (group < 4) {
        int quantity = 0;
        if (!TryStrToInt(QString::fromUtf8(third), quantity)) return 0;
        const auto f =
            modbus::BuildReadRequest(std::uint8_t(slave), std::uint8_t(group + 1), address, std::uint16_t(quantity));
        if (Crc16(f.data(), 8) != 0) std::abort();
    } else if (group < 6) {
        std::uint8_t value[modbus::kFieldBufferSize] = {};
        modbus::AnsiStrToChars(third, value, sizeof value);
        const auto f = modbus::BuildSingleWrite(std::uint8_t(slave), std::uint8_t(group + 1), address, value);
        if (Crc16(f.data(), 8) != 0) std::abort();
    } else {
        std::uint8_t values[modbus::kFieldBufferSize] = {};
        const int count = modbus::AnsiStrToChars(third, values, sizeof values);
        std::uint8_t frame[modbus::kFrameBufferSize];
        const int length = modbus::BuildMultipleWrite(std::uint8_t(slave), address, values, count, frame);
        if (length < 0) {
            if (count <= modbus::kMaxWriteValueBytes) std::abort();  // refused only when too long
            return 0;
        }
        if (length > modbus::kMaxFrameLength || length != count + 9 || frame[6] != count) std::abort();
        if (Crc16(frame, std::uint16_t(length)) != 0) std::abort();
    }
    return 0;
}
