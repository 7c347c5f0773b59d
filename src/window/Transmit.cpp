#include "window/Transmit.h"

#include "modbus/HexLine.h"
#include "window/Unit1.h"

void SendFrame(const std::uint8_t* data, std::uint8_t count)
{
    if (!Form1->ZuCommDevice1->Active()) return;
    Form1->ZuCommDevice1->Write(data, count);  // what the queue refuses is not looked at
    Form1->MemoSend->Lines.Add(HexLine(data, count));
}
