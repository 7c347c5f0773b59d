#include "window/Transmit.h"

#include "modbus/HexLine.h"
#include "window/Unit1.h"

namespace {

std::uint64_t tried = 0;

}  // namespace

std::uint64_t SendsTried()
{
    return tried;
}

void SendFrame(const std::uint8_t* data, std::uint8_t count)
{
    if (!Form1->ZuCommDevice1->Active()) return;
    ++tried;
    // What the queue refuses is not looked at; the traffic record has what it took.
    std::uint64_t mark = 0;
    const int taken = Form1->ZuCommDevice1->Write(data, count, &mark);
    Form1->MemoSend->Lines.Add(HexLine(data, count));
    Form1->Reads().Sent(data, count);
    Form1->Receiver().Sent(data, count);
    Form1->Traffic().Sent(data, taken, mark);
}
