#include "window/Receive.h"

#include "modbus/HexLine.h"
#include "modbus/Response.h"
#include "window/Unit1.h"

std::uint8_t RxBuffer[kRxFrameCapacity];

namespace {

RxFrameState rxState;  // the frame in RxBuffer, between two events

}  // namespace

bool ReadRxByte(std::uint8_t& byte, std::uint32_t& arrival)
{
    if (!Form1->ZuCommDevice1->Active()) return false;
    std::uint8_t one;
    std::uint32_t when;
    if (Form1->ZuCommDevice1->Read(&one, 1, &when) != 1) return false;
    byte = one;
    arrival = when;
    return true;
}

bool ReadRxByte(std::uint8_t& byte)
{
    std::uint32_t arrival;
    return ReadRxByte(byte, arrival);
}

std::uint32_t TickNow()
{
    return GetTickCount();
}

void ShowReceivedFrame(const std::uint8_t* data, int count)
{
    Form1->MemoReceive->Lines.Add(HexLine(data, count));
}

void ParseResponse(const std::uint8_t* frame, int count)
{
    if (!modbus::IsReadResponse(frame, count)) return;
    TEdit* const fields[] = {Form1->Edit01_RegValue, Form1->Edit02_RegValue, Form1->Edit03_RegValue,
                             Form1->Edit04_RegValue};
    fields[frame[1] - 1]->SetText(modbus::ResponseValueText(frame, count));
}

void ReceiveFrames(const ReadByteFn& readByte, const TickFn& now)
{
    const TZuCommDevice& port = *Form1->ZuCommDevice1;
    const double bits = BitsPerCharacter(port.DataBits(), port.Parity(), port.StopBits());
    const RxTiming timing{SilenceThresholdMs(port.BaudRate(), bits), kHoldLimitMs};
    PollFrames(
        RxBuffer, rxState, readByte, now,
        [](const std::uint8_t* frame, int count) {
            ShowReceivedFrame(frame, count);
            ParseResponse(frame, count);
        },
        timing);
}

void DiscardOpenFrame()
{
    rxState = RxFrameState();
}
