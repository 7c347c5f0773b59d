/*
 * Shows a read reply's value in its function's field; the index needs IsReadResponse to admit only
 * codes 1 to 4.
 */
#include "Unit1.h"
#include "modbus/Response.h"

void ParseResponse(const std::uint8_t* frame, int count)
{
    if (!modbus::IsReadResponse(frame, count)) return;
    TEdit* const fields[] = {Form1->Edit01_RegValue, Form1->Edit02_RegValue, Form1->Edit03_RegValue,
                             Form1->Edit04_RegValue};
    fields[frame[1] - 1]->SetText(modbus::ResponseValueText(frame, count));
}
