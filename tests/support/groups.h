/*
 * Maps each command group to its widgets on Form1, so that a test can run the same steps over
 * different groups. FieldsOf looks the pointers up afresh on each call, and Fill writes texts
 * through them but leaves the button to the caller. Form1 must exist before either is called.
 */
#pragma once
// The command groups of the window, addressed alike: their fields and their button.

#include "window/Unit1.h"

enum Group { G01, G02, G03, G04, G05, G06, G10, Free, FreeCrc };

struct Fields {
    TEdit* slave;
    TEdit* address;
    // RegNum in G01 to G04, RegValue in G05, G06 and G10, EditSend in the free groups. Fill writes
    // it without a null test, unlike slave and address.
    TEdit* third;
    TEdit* value;  // the read groups' value field
    TButton* button;
};

inline Fields FieldsOf(Group g)
{
    TForm1* f = Form1;
    switch (g) {
    case G01: return {f->Edit01_485Addr, f->Edit01_RegAddr, f->Edit01_RegNum, f->Edit01_RegValue, f->ButtonSend_01};
    case G02: return {f->Edit02_485Addr, f->Edit02_RegAddr, f->Edit02_RegNum, f->Edit02_RegValue, f->ButtonSend_02};
    case G03: return {f->Edit03_485Addr, f->Edit03_RegAddr, f->Edit03_RegNum, f->Edit03_RegValue, f->ButtonSend_03};
    case G04: return {f->Edit04_485Addr, f->Edit04_RegAddr, f->Edit04_RegNum, f->Edit04_RegValue, f->ButtonSend_04};
    case G05: return {f->Edit05_485Addr, f->Edit05_RegAddr, f->Edit05_RegValue, nullptr, f->ButtonSend_05};
    case G06: return {f->Edit06_485Addr, f->Edit06_RegAddr, f->Edit06_RegValue, nullptr, f->ButtonSend_06};
    case G10: return {f->Edit10_485Addr, f->Edit10_RegAddr, f->Edit10_RegValue, nullptr, f->ButtonSend_10};
    // Free and FreeCrc share EditSend and differ in their button alone, so filling one fills the
    // other.
    case Free: return {nullptr, nullptr, f->EditSend, nullptr, f->ButtonSend};
    case FreeCrc: return {nullptr, nullptr, f->EditSend, nullptr, f->ButtonSendWithCRC};
    }
    return {};
}

inline void Fill(Group g, const QString& slave, const QString& address, const QString& third)
{
    const Fields f = FieldsOf(g);
    if (f.slave) f.slave->SetText(slave);
    if (f.address) f.address->SetText(address);
    f.third->SetText(third);
}
