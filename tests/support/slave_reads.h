#pragma once
// Reads of the slave's data as it starts (holding register n is n, input register n is 1000 + n,
// coil n is on when 3 divides n, discrete input n when n is even) and what each read group
// shows of them: one table for the in-process peer and for the slave program.

#include "frames.h"
#include "groups.h"
#include "wait.h"

#include <QTest>
#include <gtest/gtest.h>

struct SlaveRead {
    Group group;
    const char* address;  // four hex digits
    int count;
    Bytes reply;  // without its CRC
    const char* text;
};

inline const std::vector<SlaveRead>& FreshSlaveReads()
{
    static const std::vector<SlaveRead> reads = {
        {G03,
         "0000",
         10,
         {0x01, 0x03, 0x14, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9},
         "0000 0001 0002 0003 0004 0005 0006 0007 0008 0009 "},
        {G04, "0000", 2, {0x01, 0x04, 0x04, 0x03, 0xE8, 0x03, 0xE9}, "03E8 03E9 "},
        {G04, "0010", 2, {0x01, 0x04, 0x04, 0x03, 0xF8, 0x03, 0xF9}, "03F8 03F9 "},
        {G01, "0000", 10, {0x01, 0x01, 0x02, 0x49, 0x02}, "4902 "},
        {G02, "0000", 9, {0x01, 0x02, 0x02, 0x55, 0x01}, "5501 "},
        {G01, "0003", 3, {0x01, 0x01, 0x01, 0x01}, "01"},  // coils 3, 4, 5: on, off, off
    };
    return reads;
}

// The group's request to slave 1 with its button; then the request and the reply in the logs and
// the text in the group's value field.
inline void ExpectSlaveRead(const SlaveRead& r)
{
    SCOPED_TRACE(r.text);
    const Fields f = FieldsOf(r.group);
    Fill(r.group, QStringLiteral("1"), QString::fromLatin1(r.address), QString::number(r.count));
    const int before = Form1->MemoReceive->Lines.Count();
    f.button->Click();
    ASSERT_TRUE(
        WaitForOther([&] { return Form1->MemoReceive->Lines.Count() == before + 1; }, std::chrono::milliseconds(3000)));
    const int address = QString::fromLatin1(r.address).toInt(nullptr, 16);
    const Bytes request = {0x01, r.reply[1],           std::uint8_t(address >> 8), std::uint8_t(address),
                           0,    std::uint8_t(r.count)};
    EXPECT_EQ(Form1->MemoSend->Lines[Form1->MemoSend->Lines.Count() - 1], LineOf(WithCrc(request)));
    EXPECT_EQ(Form1->MemoReceive->Lines[before], LineOf(WithCrc(r.reply)));
    EXPECT_EQ(f.value->Text(), QString::fromLatin1(r.text));
}
