/*
 * Reads the form's port byte by byte, keeps millisecond time and logs frames to the form's memo.
 * ReadRxByte changes its argument only on success.
 */
#include "serial/Receive.h"

#include "Unit1.h"
#include "serial/HexLine.h"

#include <ctime>

std::uint8_t RxBuffer[256];

bool ReadRxByte(std::uint8_t& byte)
{
    if (!Form1->ZuCommDevice1->Active()) return false;
    std::uint8_t one;
    if (Form1->ZuCommDevice1->Read(&one, 1) != 1) return false;
    byte = one;
    return true;
}

std::uint32_t TickNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const std::uint64_t ms = std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::uint32_t TickElapsed(std::uint32_t start)
{
    // Unsigned subtraction spans the wrap: from FFFFFFF0 to 00000010 is 32 ms.
    return TickNow() - start;
}

void ShowReceivedFrame(const std::uint8_t* data, int count)
{
    Form1->MemoReceive->Lines.Add(HexLine(data, count));
}
