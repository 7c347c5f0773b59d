#include "window/Receive.h"

#include "modbus/HexLine.h"
#include "modbus/Response.h"
#include "vcl/UserActions.h"
#include "window/Unit1.h"

#include <algorithm>

std::uint8_t RxBuffer[kRxFrameCapacity];

namespace {

RxFrameState rxState;  // the frame in RxBuffer, between two calls
unsigned rxOpen = 0;   // the open of the port its bytes came from
RxTiming rxTiming;     // the silence of the port's settings at the last call

void HandOver(const std::uint8_t* frame, int count)
{
    ShowReceivedFrame(frame, count);
    ParseResponse(frame, count);
}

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

void ReceiveFrames(const ReadByteFn& readByte, const TickFn& now, PollCall call)
{
    const TZuCommDevice& port = *Form1->ZuCommDevice1;
    if (!port.Active() || port.Opens() != rxOpen) {
        if (rxState.count > 0) HandOver(RxBuffer, rxState.count);
        rxState = RxFrameState();
        rxOpen = port.Opens();
    }
    const double bits = BitsPerCharacter(port.DataBits(), port.Parity(), port.StopBits());
    rxTiming = {SilenceThresholdMs(port.BaudRate(), bits), kHoldLimitMs};
    PollFrames(RxBuffer, rxState, readByte, now, HandOver, rxTiming, call);
    // While a frame is arriving, a click must not put a request on the line, nor a Clear or a
    // close take away what is still coming: they run once it has ended and been shown.
    UserActions().Hold(rxState.count > 0, int(ActionWaitMs(port.BaudRate(), bits)));
}

void ReceiveFromPort(PollCall call)
{
    ReceiveFrames([](std::uint8_t& byte, std::uint32_t& arrival) { return ReadRxByte(byte, arrival); }, TickNow, call);
}

bool ReceiveWakeUpIn(std::uint32_t now, int& ms)
{
    std::uint32_t due;
    if (!WakeUpDue(rxState, rxTiming, due)) return false;
    ms = std::max(0, int(std::int32_t(due - now)));
    return true;
}

void DiscardOpenFrame()
{
    rxState = RxFrameState();
    rxOpen = 0;
    UserActions().Hold(false);
}
