// A whole session under LeakSanitizer: start, open the port, send each group once, close the
// port and the window, leave. Run with leak detection on and only Qt's and fontconfig's
// deliberate keep-alives suppressed (tests/lsan.supp); nothing of ours is.
#include "support/groups.h"
#include "support/modbus_peer.h"
#include "support/wait.h"
#include "support/window_fixture.h"

#include <QTest>

namespace {

TEST_F(WindowTest, AWholeSessionLeavesNothingBehind)
{
    ModbusPeer peer;
    StartWithPort(1, QByteArray::fromStdString(peer.TerminalPath()));
    OpenPort();
    const struct {
        Group group;
        const char *slave, *address, *third;
    } steps[] = {{G01, "1", "0000", "8"},         {G02, "1", "0000", "8"},
                 {G03, "1", "0000", "10"},        {G04, "1", "0000", "4"},
                 {G05, "1", "0001", "FF00"},      {G06, "1", "0002", "0007"},
                 {G10, "1", "0003", "0001 0002"}, {FreeCrc, "", "", "01 03 00 00 00 01"}};
    int lines = 0;
    for (const auto& s : steps) {
        Fill(s.group, QString::fromLatin1(s.slave), QString::fromLatin1(s.address), QString::fromLatin1(s.third));
        FieldsOf(s.group).button->Click();
        ++lines;
        ASSERT_TRUE(
            WaitFor([&] { return Form1->MemoReceive->Lines.Count() == lines; }, std::chrono::milliseconds(3000)));
    }
    Form1->Button6->Click();
    EXPECT_FALSE(Form1->ZuCommDevice1->Active());
    EXPECT_TRUE(Form1->close());
}

}  // namespace
