// The port controls of the window: the status label, opening and closing, the settings dialog
// and the four states of port and buttons, on a pseudo-terminal.
#include "comm/PortOptionsDialog.h"
#include "comm/PortUsers.h"
#include "support/child.h"
#include "support/dialog_answer.h"
#include "support/fake_driver.h"
#include "support/port_source.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "support/wait.h"
#include "support/window_fixture.h"
#include "vcl/UserActions.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// The title of the settings dialog in the zh_CN translation. Boxes raised from inside the dialog
// are expected to carry it as their caption too, which tells them from the boxes of the main
// window's buttons.
const QString kDialogCaption = QStringLiteral("串口参数设置");

// Runs the main window in Chinese with COM9 mapped to a pseudo-terminal, so that a test can open a
// working port and look at its other end. A test drives the window by its buttons or by
// Settings(), then checks port and buttons together with ExpectState().
class PortControlsTest : public WindowTest {
protected:
    void SetUp() override
    {
        // Locale and translations come before the base SetUp and StartWithPort, so that whatever
        // the window writes as it is built is already in Chinese. In the other order the texts
        // compared below could come out in another language.
        chinese_.emplace("LC_ALL", "zh_CN.UTF-8");
        UseProgramTranslations(QStringLiteral("zh_CN"));  // as a start in that locale takes them
        WindowTest::SetUp();
        // Baud=6 is a place in the rate table, not a rate: it stands for 9600, which the label and
        // the dialog are checked against.
        StartWithPort(9, pty_.Path(), "Baud=6\n");
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: the base fixture tears down while locale and translations still
        // hold, then the translations go, then the variable.
        WindowTest::TearDown();
        UseProgramTranslations(QString());
        chinese_.reset();
    }
    // Optional so that the variable can be set in SetUp and dropped in TearDown, instead of
    // lasting as long as the fixture object.
    std::optional<EnvVar> chinese_;

    // Port and buttons can disagree, which gives four states. A: closed and shown closed. B: open
    // and shown open. C: open but shown closed, after OK in the dialog from A. D: closed but shown
    // open, after a close that failed. ExpectState() uses the values as indexes into "ABCD", so
    // their order matters.
    enum State { A, B, C, D };
    void ExpectState(State s)
    {
        // Two independent facts: whether the device is active (B, C) and whether the buttons say
        // so (B, D). Checking them apart is what tells C from B and D from A.
        const bool active = s == B || s == C;
        const bool shownOpen = s == B || s == D;
        EXPECT_EQ(Form1->ZuCommDevice1->Active(), active) << "state "
                                                          << "ABCD"[s];
        // Button4 opens and Button6 closes; exactly one of them is enabled, whatever the port
        // itself does.
        EXPECT_EQ(Form1->Button4->Enabled(), !shownOpen) << "state "
                                                         << "ABCD"[s];
        EXPECT_EQ(Form1->Button6->Enabled(), shownOpen) << "state "
                                                        << "ABCD"[s];
    }

    // Clicks "设置串口" and answers the dialog with OK (or Cancel) after `edit`.
    // The click, and the answer, wait for bytes that are still arriving.
    void Settings(bool ok, std::function<void(QDialog*)> edit = nullptr)
    {
        // Shared with the closure by value, so the flag still exists if the answer runs after the
        // wait below has given up.
        const auto answered = std::make_shared<bool>(false);
        // Armed before the click, so that the answer is ready when the dialog opens.
        AnswerNextDialog([ok, edit, answered](QDialog* d) {
            // The edit runs while the dialog is open and before OK or Cancel, so it can change
            // fields, read them, or open a further dialog from this one.
            if (edit) edit(d);
            if (ok)
                d->findChild<QPushButton*>(QStringLiteral("OK"))->click();
            else
                d->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
            *answered = true;
        });
        Form1->Button1->Click();
        // The click may be put off, so its return proves nothing. Three things must hold: the
        // answer has run, no user action is still queued, and no modal dialog is left on the
        // screen. Without them the caller could check the state too early.
        EXPECT_TRUE(WaitFor(
            [&] { return *answered && UserActions().WaitingCount() == 0 && !QApplication::activeModalWidget(); },
            std::chrono::milliseconds(5000)));
    }

    // True once nobody holds the port's device any more.
    bool PortIsFree()
    {
        // Tries a real open with a second device object that uses the window's own port map, so
        // COM9 leads to the same terminal. The window's device and its settings are not touched.
        TZuCommDevice probe(nullptr);
        probe.PortMapSource = Form1->ZuCommDevice1->PortMapSource;
        probe.SetPortNo(9);
        try {
            probe.SetActive(true);
            return true;
        } catch (const EComm32Error&) {
            // Just the port's own error counts as "still held"; an exception of another type
            // passes through and fails the test.
            return false;
        }
    }

    // A member, so it exists before SetUp needs its path and outlives TearDown. Tests use this end
    // as the equipment on the line.
    PtyPair pty_;
};

// The label's text in Chinese for a port name and a rate in bit/s, for example COM9 and 9600.
QString Status(const char* port, int rate)
{
    return QStringLiteral("当前串口:%1 波特率: %2").arg(QLatin1String(port)).arg(rate);
}

// Uses the base fixture, without the COM9 mapping of PortControlsTest, so it sees the defaults:
// COM1 and 115200.
TEST_F(WindowTest, TheLabelShowsCom1At115200OnAFirstStart)
{
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("当前串口:COM1 波特率: 115200"));
    // The label must be at least as wide as its text in its own font, or the end of the rate would
    // be cut off.
    EXPECT_GE(Form1->LabelPort->width(),
              QFontMetrics(Form1->LabelPort->font()).horizontalAdvance(Form1->LabelPort->Caption()));
}

TEST_F(WindowTest, TheLabelFollowsTheStoredPortAndBaud)
{
    // What the stored values turn into. A baud index from 0 (110) to 14 (256000) picks its rate;
    // 15, 99, -1 and "x" fall back to 115200. A port number of 0 or -5 gives COM7, while text that
    // is no number gives COM1. Numbers such as 33 are taken as they are.
    const struct {
        const char* portNo;
        const char* baud;
        const char* port;
        int rate;
    } cases[] = {
        {"3", "6", "COM3", 9600},     {"0", "12", "COM7", 115200},   {"-5", "0", "COM7", 110},
        {"abc", "x", "COM1", 115200}, {"12", "14", "COM12", 256000}, {"2", "15", "COM2", 115200},
        {"2", "99", "COM2", 115200},  {"2", "-1", "COM2", 115200},   {"33", "9", "COM33", 38400},
    };
    for (const auto& c : cases) {
        WriteSettings(QByteArray("[Main]\nPortNo=") + c.portNo + "\nBaud=" + c.baud + "\n");
        // The settings are read at the start of the window, so each case needs a restart after its
        // file is written.
        Restart();
        EXPECT_EQ(Form1->LabelPort->Caption(), Status(c.port, c.rate)) << c.portNo << " " << c.baud;
    }
}

TEST_F(PortControlsTest, OpeningAMissingPortShowsCode4AndWhyAndChangesNothing)
{
    // Replaces the fixture's file, so COM9 now leads to a path that does not exist; the restart
    // makes the window read it.
    WriteSettings("[Main]\nPortNo=9\n[Ports]\nCOM9=/dev/does-not-exist\n");
    Restart();
    MessageCapture boxes;
    // Taken before the click, to show below that a failed open leaves the label alone.
    const QString label = Form1->LabelPort->Caption();
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("串行口:“COM9”- 不能打开串行口"));  // unchanged, nothing added
    // The reason stands in the details, apart from the text, and names the path that COM9 was
    // mapped to.
    EXPECT_EQ(boxes.boxes[0].details, QStringLiteral("(没有这个设备: /dev/does-not-exist)"));
    EXPECT_EQ(boxes.boxes[0].icon, TMsgIcon::None);  // a plain box
    ExpectState(A);
    EXPECT_EQ(Form1->LabelPort->Caption(), label);
}

// Walks the window through the four states in one run, each step starting from the state the one
// before it left. The order of the steps is therefore part of the test: A, B, A, C, B, A, B, D, A,
// B, D, B.
TEST_F(PortControlsTest, EveryTransitionOfPortAndButtons)
{
    MessageCapture boxes;
    EXPECT_EQ(Form1->LabelPort->Caption(), Status("COM9", 9600));
    ExpectState(A);

    Form1->Button4->Click();  // A, open succeeds
    ExpectState(B);
    // Bytes must really reach the other end; an active flag alone would not show a working port.
    Form1->ZuCommDevice1->Write("ok", 2);
    EXPECT_EQ(pty_.Read(2), QByteArray("ok"));

    pty_.Write("stale");  // left unread: a reopened port starts with an empty queue
    // The five bytes of "stale" must have arrived before the dialog reopens the port. Otherwise
    // the empty queue checked below would prove nothing.
    ASSERT_TRUE(WaitFor([] { return Form1->ZuCommDevice1->InQueueCount() == 5; }));
    Settings(true);  // B, OK with nothing changed: closed and opened again
    ExpectState(B);
    EXPECT_EQ(Form1->ZuCommDevice1->InQueueCount(), 0);

    Form1->Button6->Click();  // B, close succeeds
    ExpectState(A);

    // From here the dialog alone has opened the port, so Button4 is still enabled although the
    // device is active: state C.
    Settings(true);  // A, OK: the dialog opens the port, the buttons stay
    ExpectState(C);
    Settings(true);  // C, OK: closed and opened again
    ExpectState(C);
    Form1->Button4->Click();  // C, open: the port is not touched
    ExpectState(B);
    // No step so far may have raised a box; the boxes counted below belong to the closes that
    // fail.
    EXPECT_TRUE(boxes.boxes.empty());

    Form1->Button6->Click();
    ExpectState(A);
    // Stops the port's writer thread just before it ends, which makes a close fail on demand.
    ThreadHold hold;
    {
        // The hook is set just while the port opens, yet the close after this block still meets
        // it: the writer takes it when it starts. The later opens in this test are not held by
        // this guard.
        SeamGuard seams;
        seams->beforeWriterExit = hold.Hook();
        Form1->Button4->Click();
    }
    ExpectState(B);
    Form1->Button6->Click();  // B, the close fails: code 14
    // The close reported code 14, yet the device counts as inactive while the buttons still show
    // it open.
    ExpectState(D);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("串行口:“COM9”- 不能关闭串行口写线程"));
    // Lets the held writer go on and end. Until it does, the terminal may still be in use, which
    // the wait for PortIsFree() below allows for.
    hold.Release();

    Form1->Button6->Click();  // D, close: only the buttons swap
    ExpectState(A);
    // Still one box: closing from D does not try the port again, so there is no second error.
    EXPECT_EQ(boxes.boxes.size(), 1u);

    // D again; OK in the dialog then gives B.
    ASSERT_TRUE(WaitFor([this] { return PortIsFree(); }));  // the first held thread has let go
    // A hold of its own, since the first one has been released and would no longer stop a writer.
    ThreadHold holdAgain;
    {
        SeamGuard seams;
        seams->beforeWriterExit = holdAgain.Hook();
        Form1->Button4->Click();
    }
    Form1->Button6->Click();
    ExpectState(D);
    // Released and waited for before the dialog opens the port; with the old thread still holding
    // the terminal, OK would fail instead of giving B.
    holdAgain.Release();
    ASSERT_TRUE(WaitFor([this] { return PortIsFree(); }));
    // The buttons already showed the port open, so a successful open by the dialog brings port and
    // buttons back in step.
    Settings(true);
    ExpectState(B);

    const QString before = Form1->LabelPort->Caption();
    Settings(false);  // Cancel: nothing changes
    ExpectState(B);
    EXPECT_EQ(Form1->LabelPort->Caption(), before);
    EXPECT_EQ(boxes.boxes.size(), 2u);  // the two failed closes, nothing else
}

TEST_F(PortControlsTest, TheRefusalTextStaysUntilTheSettingsDialogRewritesTheLabel)
{
    // Puts the refusal text there by hand; the test is about who replaces it, not about what wrote
    // it.
    Form1->LabelPort->SetCaption(QStringLiteral("请首先打开串口!"));
    Form1->Button4->Click();
    // Opening and then closing the port both leave the label as it is.
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("请首先打开串口!"));
    Form1->Button6->Click();
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("请首先打开串口!"));
    Settings(false);  // even Cancel writes the port status text
    EXPECT_EQ(Form1->LabelPort->Caption(), Status("COM9", 9600));
    ExpectState(A);
}

TEST_F(PortControlsTest, ARateOutsideTheTableIsUsedButTheLabelSays115200)
{
    // Typed into the drop-down's edit field, since 12345 is not an entry of its list.
    Settings(true, [](QDialog* d) {
        d->findChild<QComboBox*>(QStringLiteral("BaudRate"))->setEditText(QStringLiteral("12345"));
    });
    EXPECT_TRUE(Form1->ZuCommDevice1->Active());
    // Read back from the terminal itself, so it shows the speed really set on the line, not what
    // the device object remembers.
    EXPECT_EQ(ProbeLine(pty_.Master()).ospeed, 12345u);
    // Baud() can name just the rates of the table and answers br115200 for one outside it. The
    // label is expected to say the same, while the line runs at 12345.
    EXPECT_EQ(Form1->ZuCommDevice1->Baud(), br115200);
    EXPECT_EQ(Form1->LabelPort->Caption(), Status("COM9", 115200));
}

// Reads the fields while the dialog is open and compares them after it has closed. The dialog is
// cancelled, so the port must still be closed at the end.
TEST_F(PortControlsTest, TheDialogShowsTheCurrentSettings)
{
    QString port, baud;
    // -1 means "not read": if the answer did not run, the comparisons below fail instead of
    // matching a first entry by chance.
    int parity = -1, dataBits = -1, stop = -1, flow = -1;
    QString answer, in, out;
    int baudIndex = -1;
    Settings(false, [&](QDialog* d) {
        port = d->findChild<QComboBox*>(QStringLiteral("Port"))->currentText();
        baud = d->findChild<QComboBox*>(QStringLiteral("BaudRate"))->currentText();
        parity = d->findChild<QComboBox*>(QStringLiteral("Parity"))->currentIndex();
        dataBits = d->findChild<QComboBox*>(QStringLiteral("DataBits"))->currentIndex();
        stop = d->findChild<QComboBox*>(QStringLiteral("StopBits"))->currentIndex();
        flow = d->findChild<QComboBox*>(QStringLiteral("FlowControl"))->currentIndex();
        answer = d->findChild<QLineEdit*>(QStringLiteral("AutoAnswer"))->text();
        in = d->findChild<QLineEdit*>(QStringLiteral("InBufSize"))->text();
        out = d->findChild<QLineEdit*>(QStringLiteral("OutBufSize"))->text();
        EXPECT_EQ(d->windowTitle(), kDialogCaption);
        // Fifteen rates, indexes 0 to 14, the same range that the stored Baud value may have.
        EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("BaudRate"))->count(), 15);
        baudIndex = d->findChild<QComboBox*>(QStringLiteral("BaudRate"))->currentIndex();
        // Each field is labelled by its row's label for assistive tools; an edit is named by it too
        // (a drop-down's name is its value on Linux, its label comes through the relation).
        const std::pair<const char*, const char16_t*> names[] = {
            {"Port", u"串口"},
            {"BaudRate", u"波特率"},
            {"Parity", u"校验位"},
            {"DataBits", u"数据位"},
            {"StopBits", u"停止位"},
            {"FlowControl", u"流控制"},
            {"AutoAnswer", u"自动应答(0-255)"},
            {"InBufSize", u"输入缓冲区(字节)"},
            {"OutBufSize", u"输出缓冲区(字节)"},
        };
        // Looks each field up by object name and collects the texts of the labels related to it.
        // Exactly one label is expected, with the field's name and a colon, such as "串口:".
        for (const auto& [field, name] : names) {
            QWidget* widget = d->findChild<QWidget*>(QLatin1String(field));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
            QStringList labels;
            for (const auto& relation : a->relations(QAccessible::Label))
                if (auto* label = qobject_cast<QLabel*>(relation.first->object())) labels << label->text();
            EXPECT_EQ(labels, QStringList{QString::fromUtf16(name) + u':'}) << field;
            // An edit's own accessible name has no colon, unlike the label beside it.
            if (qobject_cast<QLineEdit*>(widget)) {
                EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf16(name)) << field;
            }
        }
    });
    // The entry joins the port's name and the device it leads to, so the user can tell which
    // terminal COM9 is.
    EXPECT_EQ(port, QStringLiteral("COM9 (%1)").arg(QString::fromStdString(pty_.SlavePath())));
    EXPECT_EQ(baud, QStringLiteral("9600"));
    EXPECT_EQ(baudIndex, int(br9600));  // the list opens there
    EXPECT_EQ(parity, int(ptNoParity));
    // This is the index in the list, not the number of bits: index 3 is the entry for 8.
    EXPECT_EQ(dataBits, 3);  // 8
    EXPECT_EQ(stop, int(sbOneStopBit));
    EXPECT_EQ(flow, int(fcNone));
    EXPECT_EQ(answer, QStringLiteral("0"));
    EXPECT_EQ(in, QStringLiteral("8192"));
    EXPECT_EQ(out, QStringLiteral("8192"));
    ExpectState(A);
}

// An adapter plugged in or pulled while the dialog is open shows in its list, or goes from it;
// the entry the user has chosen stays chosen while it is there.
TEST_F(PortControlsTest, TheDialogsPortListFollowsPortsThatComeAndGo)
{
    QTemporaryDir dev;
    SeamGuard seams;
    // Moves the search for devices into an empty temporary folder, so that creating a file there
    // stands for plugging in an adapter and the machine's real ports do not show.
    seams->roots.dev = dev.path();
    seams->roots.sys = dev.filePath(QStringLiteral("sys"));
    // In the list ttyUSB0 appears as COM33 and ttyUSB1 as COM34, although neither is in the port
    // map.
    const QString first = dev.filePath(QStringLiteral("ttyUSB0")), second = dev.filePath(QStringLiteral("ttyUSB1"));
    // Written as the steps succeed. A wait that runs out leaves the closure early, and the
    // comparison at the end then shows how far it got.
    QStringList steps;
    AnswerNextDialog([&](QDialog* d) {
        auto* port = d->findChild<QComboBox*>(QStringLiteral("Port"));
        // Searches by the entry's data, the bare port name; the visible text also holds the device
        // path.
        auto has = [&](const char* name) { return port->findData(QString::fromLatin1(name)) >= 0; };
        auto chosen = [&] { return port->currentData().toString(); };
        if (has("COM33")) return;
        PutFile(first, "");  // plugged in
        if (!WaitFor([&] { return has("COM33"); }, std::chrono::milliseconds(3000))) return;
        // The new entry must not take the choice away: COM9 is still chosen.
        steps << QStringLiteral("appeared") << chosen();
        EXPECT_EQ(port->itemText(port->findData(QStringLiteral("COM33"))), QStringLiteral("COM33 (%1)").arg(first));
        port->setCurrentIndex(port->findData(QStringLiteral("COM33")));
        PutFile(second, "");  // another one
        if (!WaitFor([&] { return has("COM34"); }, std::chrono::milliseconds(3000))) return;
        // COM33, chosen by the test just before, must stay chosen when COM34 joins the list.
        steps << QStringLiteral("another") << chosen();
        QFile::remove(first);  // the chosen one pulled
        if (!WaitFor([&] { return !has("COM33"); }, std::chrono::milliseconds(3000))) return;
        // With its device gone the chosen entry leaves the list, and the choice goes back to COM9,
        // the port of the current settings.
        steps << QStringLiteral("gone") << chosen();
    });
    // Called directly rather than by Button1, for its result. The steps press no button, and false
    // says that the dialog ended without OK.
    EXPECT_FALSE(Form1->ZuCommDevice1->SettingsDialog(Form1, true));
    EXPECT_EQ(steps, QStringList({QStringLiteral("appeared"), QStringLiteral("COM9"), QStringLiteral("another"),
                                  QStringLiteral("COM33"), QStringLiteral("gone"), QStringLiteral("COM9")}));
}

// With many ports mapped, the open dialog looks at their devices again only once a folder they
// stand in has changed: idle, it costs a look at a few folders, however long the map.
TEST_F(PortControlsTest, AnIdleDialogLooksAtNoMappedDeviceAgainAndSeesANewOneAtOnce)
{
    QTemporaryDir dev, links;
    SeamGuard seams;
    seams->roots.dev = dev.path();
    seams->roots.sys = dev.filePath(QStringLiteral("sys"));
    QByteArray ports = "[Main]\nPortNo=9\n[Ports]\n";
    // Ten thousand entries, COM200 to COM10199, each leading to a file of the same number in
    // `links`. None of those files exists yet, so none of these ports has a device.
    for (int n = 200; n < 10200; ++n)
        ports += "COM" + QByteArray::number(n) + '=' + QFile::encodeName(links.filePath(QString::number(n))) + '\n';
    WriteSettings(ports);
    Restart();
    Form1->Show();
    // Folders changed long ago, as a machine's are.
    const timespec old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    // Sets the times of both folders back a minute, after they were made and before the dialog
    // looks at them, so that the dialog meets folders that have been at rest.
    for (const QTemporaryDir* d : {&dev, &links})
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(d->path()).constData(), old, 0), 0);
    int looks = 0;
    // Counts the looks at single devices. It is set after the restart, so what the window did as
    // it started does not count.
    seams->portLook = [&] { ++looks; };
    int idleLooks = -1;
    bool appeared = false;
    AnswerNextDialog([&](QDialog* d) {
        auto* port = d->findChild<QComboBox*>(QStringLiteral("Port"));
        // The list has been filled by now. The looks it cost are taken off below, which leaves
        // those made while idle.
        const int listed = looks;
        QTest::qWait(1600);  // three looks of the list meanwhile
        idleLooks = looks - listed;
        // Creating the file changes the folder, and that change is what makes the dialog look at
        // the devices again.
        PutFile(links.filePath(QStringLiteral("5000")), "");  // a device where COM5000 leads
        appeared =
            WaitFor([&] { return port->findData(QStringLiteral("COM5000")) >= 0; }, std::chrono::milliseconds(3000));
    });
    EXPECT_FALSE(Form1->ZuCommDevice1->SettingsDialog(Form1, true));
    EXPECT_GE(looks, 10000);  // the dialog's first list looked at each
    // Zero and not merely few: a single repeated pass over the map would add thousands of looks.
    EXPECT_EQ(idleLooks, 0);
    EXPECT_TRUE(appeared);
}

// The settings file is read for its Ports section once when the dialog opens and once at each
// open, never while the dialog follows the devices: a large file costs its read once.
TEST_F(PortControlsTest, ThePortMapIsReadOncePerDialogAndOncePerOpen)
{
    // Kept for two uses: the counting function calls it for the real map, and it is put back at
    // the end.
    const auto source = Form1->ZuCommDevice1->PortMapSource;
    ASSERT_TRUE(source);
    int reads = 0;
    // The function refers to locals of this test, while the device lives on into TearDown; it must
    // be replaced again before the test returns.
    Form1->ZuCommDevice1->PortMapSource = [&] {
        ++reads;
        return source();
    };
    int readsWhileOpen = -1;
    AnswerNextDialog([&](QDialog*) {
        QTest::qWait(1200);  // the list follows the devices twice a second meanwhile
        // Taken while the dialog is still open, after it has had time to refresh its list more
        // than once.
        readsWhileOpen = reads;
    });
    EXPECT_FALSE(Form1->ZuCommDevice1->SettingsDialog(Form1, true));
    EXPECT_EQ(readsWhileOpen, 1);
    EXPECT_EQ(reads, 1);
    Form1->Button4->Click();
    // The open by the button reads the map afresh, once, so a port line changed since the last
    // open takes effect.
    EXPECT_EQ(reads, 2);
    Form1->Button6->Click();
    // Also drops the references to `reads` and `source`, which end with this test.
    Form1->ZuCommDevice1->PortMapSource = source;
}

// Starts with four bad fields and mends one before each further press of OK. One box for each
// failed press shows that the check stops at the first bad field and goes from rate to answer to
// input to output buffer.
TEST_F(PortControlsTest, OkChecksTheFieldsInOrderAndStaysOpenAtTheFirstBadOne)
{
    MessageCapture boxes;
    bool accepted = false;
    std::vector<QString> focused;
    AnswerNextDialog([&](QDialog* d) {
        auto* baud = d->findChild<QComboBox*>(QStringLiteral("BaudRate"));
        auto* answer = d->findChild<QLineEdit*>(QStringLiteral("AutoAnswer"));
        auto* in = d->findChild<QLineEdit*>(QStringLiteral("InBufSize"));
        auto* out = d->findChild<QLineEdit*>(QStringLiteral("OutBufSize"));
        auto* ok = d->findChild<QPushButton*>(QStringLiteral("OK"));
        baud->setEditText(QString());
        answer->setText(QStringLiteral("256"));
        in->setText(QStringLiteral("4095"));
        out->setText(QStringLiteral("abc"));
        // Presses OK and notes which field has the focus afterwards: the one the warning was
        // about.
        auto press = [&] {
            ok->click();
            focused.push_back(d->focusWidget() ? d->focusWidget()->objectName() : QString());
        };
        press();
        // The rate is tried twice, as it has two warnings: one for an empty field and one for a
        // value that is not a positive whole number.
        baud->setEditText(QStringLiteral("0"));
        press();
        baud->setEditText(QStringLiteral("19200"));
        press();
        // 255 is the largest value taken, where 256 was refused a moment ago.
        answer->setText(QStringLiteral("255"));
        press();
        // 4096 is the smallest size taken, after 4095 was refused; the next press then reaches the
        // output size "abc".
        in->setText(QStringLiteral("4096"));
        press();
        EXPECT_TRUE(d->isVisible());
        out->setText(QStringLiteral("65536"));
        press();
        // Read straight after the sixth press, the one with nothing left to refuse.
        accepted = !d->isVisible() && d->result() == QDialog::Accepted;
    });
    EXPECT_TRUE(Form1->ZuCommDevice1->SettingsDialog(Form1, true));
    EXPECT_TRUE(accepted);
    ASSERT_EQ(boxes.boxes.size(), 5u);
    const char16_t* texts[] = {u"请输入波特率!", u"波特率必须是正整数!", u"自动应答必须是0到255之间的整数!",
                               u"输入缓冲区必须是不小于4096的整数!", u"输出缓冲区必须是不小于4096的整数!"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(boxes.boxes[i].text, QString::fromUtf16(texts[i]));
        EXPECT_EQ(boxes.boxes[i].caption, kDialogCaption);
    }
    const std::vector<QString> expectFocus = {QStringLiteral("BaudRate"), QStringLiteral("BaudRate"),
                                              QStringLiteral("AutoAnswer"), QStringLiteral("InBufSize"),
                                              QStringLiteral("OutBufSize")};
    // Six presses were noted, but the last one closed the dialog, so its focus is not part of the
    // check.
    focused.resize(5);
    EXPECT_EQ(focused, expectFocus);
    EXPECT_EQ(Form1->ZuCommDevice1->BaudRate(), 19200);
    EXPECT_EQ(Form1->ZuCommDevice1->AutoAnswer(), 255);
    EXPECT_EQ(Form1->ZuCommDevice1->InBufSize(), 4096);
    EXPECT_EQ(Form1->ZuCommDevice1->OutBufSize(), 65536);
    // The port was closed before the dialog; OK both stores the values and opens it.
    EXPECT_TRUE(Form1->ZuCommDevice1->Active());
}

TEST_F(PortControlsTest, EnterMovesToTheNextFieldAndConfirmsOnlyInTheLast)
{
    std::vector<QString> path;
    bool closedEarly = false;
    AnswerNextDialog([&](QDialog* d) {
        const char* names[] = {"Port",        "BaudRate",   "Parity",    "DataBits",  "StopBits",
                               "FlowControl", "AutoAnswer", "InBufSize", "OutBufSize"};
        for (const char* name : names) {
            auto* field = d->findChild<QWidget*>(QLatin1String(name));
            field->setFocus();
            // The key goes to the widget that really takes the focus, which need not be the field
            // that has the name.
            QWidget* target = field->focusProxy() ? field->focusProxy() : field;
            QTest::keyClick(target, Qt::Key_Return);
            // In the last field Enter confirms and closes the dialog, so there is no next field to
            // note.
            if (QString::fromLatin1(name) != QStringLiteral("OutBufSize")) {
                closedEarly = closedEarly || !d->isVisible();
                // The focus may be on an unnamed part inside a field; climbing to the nearest
                // named parent gives the field itself.
                QWidget* now = d->focusWidget();
                while (now && now->objectName().isEmpty()) now = now->parentWidget();
                path.push_back(now ? now->objectName() : QString());
            }
        }
    });
    EXPECT_TRUE(Form1->ZuCommDevice1->SettingsDialog(Form1, true));
    EXPECT_FALSE(closedEarly);
    // Eight steps for nine fields: each entry is the field after the one where Enter was pressed.
    const std::vector<QString> next = {QStringLiteral("BaudRate"),    QStringLiteral("Parity"),
                                       QStringLiteral("DataBits"),    QStringLiteral("StopBits"),
                                       QStringLiteral("FlowControl"), QStringLiteral("AutoAnswer"),
                                       QStringLiteral("InBufSize"),   QStringLiteral("OutBufSize")};
    EXPECT_EQ(path, next);
    EXPECT_TRUE(Form1->ZuCommDevice1->Active());
}

TEST_F(PortControlsTest, AFailedApplyRestoresEverySettingAndTheOpenState)
{
    // Once with the port open before the dialog and once with it closed, since a failed apply has
    // to bring back either.
    for (bool wasOpen : {true, false}) {
        SCOPED_TRACE(wasOpen);
        if (wasOpen) Form1->ZuCommDevice1->SetActive(true);
        MessageCapture boxes;
        bool stayedOpen = false;
        QString focus;
        AnswerNextDialog([&](QDialog* d) {
            d->findChild<QComboBox*>(QStringLiteral("BaudRate"))->setEditText(QStringLiteral("19200"));
            // One and a half stop bits do not go with 8 data bits. The values pass the dialog's
            // own checks, so the failure comes from applying them to the port, after the new
            // settings were taken up.
            d->findChild<QComboBox*>(QStringLiteral("StopBits"))->setCurrentIndex(sbOne5StopBits);  // with 8 data bits
            d->findChild<QLineEdit*>(QStringLiteral("InBufSize"))->setText(QStringLiteral("5000"));
            d->findChild<QPushButton*>(QStringLiteral("OK"))->click();
            stayedOpen = d->isVisible();
            focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        });
        EXPECT_FALSE(Form1->ZuCommDevice1->SettingsDialog(Form1, true));
        EXPECT_TRUE(stayedOpen);
        // The error belongs to no single field, so the focus goes to the first one.
        EXPECT_EQ(focus, QStringLiteral("Port"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("串行口:“COM9”- 不能设置串行口参数"));
        EXPECT_EQ(boxes.boxes[0].caption, kDialogCaption);
        EXPECT_EQ(boxes.boxes[0].icon, TMsgIcon::Error);
        EXPECT_EQ(Form1->ZuCommDevice1->Active(), wasOpen);
        // The rate, the stop bits and the buffer size were all changed in the dialog; each must be
        // back at its old value, not just the one that caused the error.
        EXPECT_EQ(Form1->ZuCommDevice1->BaudRate(), 9600);
        EXPECT_EQ(Form1->ZuCommDevice1->StopBits(), sbOneStopBit);
        EXPECT_EQ(Form1->ZuCommDevice1->InBufSize(), 8192);
        EXPECT_EQ(Form1->ZuCommDevice1->PortName(), QStringLiteral("COM9"));
        // The round with the port open leaves it open; the next one must start closed.
        Form1->ZuCommDevice1->SetActive(false);
    }
}

TEST_F(PortControlsTest, ABufferSizeThatCannotBeHadIsRefusedInTheDialogAsCode1)
{
    SeamGuard seams;
    // Refuses large queues alone. The usual 8192 bytes still succeed, so the old size can be had
    // again after the failure.
    seams->queueAllocation = [](int size) {
        if (size >= 1000000) throw std::bad_alloc();
    };
    MessageCapture boxes;
    bool stayedOpen = false;
    AnswerNextDialog([&](QDialog* d) {
        // Well above the minimum of 4096, so the field check lets it through and the failure comes
        // from the allocation.
        d->findChild<QLineEdit*>(QStringLiteral("InBufSize"))->setText(QStringLiteral("1000000"));
        d->findChild<QPushButton*>(QStringLiteral("OK"))->click();
        stayedOpen = d->isVisible();
    });
    EXPECT_FALSE(Form1->ZuCommDevice1->SettingsDialog(Form1, true));
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("内存不够"));  // no port prefix: not an open that failed
    EXPECT_EQ(boxes.boxes[0].caption, kDialogCaption);
    EXPECT_EQ(Form1->ZuCommDevice1->InBufSize(), 8192);
    ExpectState(A);
}

TEST_F(PortControlsTest, APortHeldElsewhereGivesTheCode4BoxWithItsHolderAndTheLockGoesWithTheWindow)
{
    QTemporaryDir locks;
    SeamGuard seams;
    // Lock files go into a folder of the test, so it can see them come and go without touching the
    // system's.
    seams->lockFolder = locks.path();
    const QString terminal = QString::fromStdString(pty_.SlavePath());
    const QString lock = locks.filePath(LockFileName(terminal));
    {
        ChildProcess::Options options;  // a program that has the port open, as cat or a terminal program would
        // The child's standard input is the terminal, so it holds the port open for as long as it
        // runs without reading from it.
        options.inputFrom = terminal;
        ChildProcess sleeper(QStringLiteral("sleep"), {QStringLiteral("60")}, options);
        ASSERT_TRUE(sleeper.Running());
        // A running child is not enough: the holder must be seen under the name "sleep", since the
        // box below is expected to give that name.
        ASSERT_TRUE(WaitFor([&] { return FindHolder(terminal).name == QStringLiteral("sleep"); }));
        MessageCapture boxes;
        Form1->Button4->Click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("串行口:“COM9”- 不能打开串行口"));
        EXPECT_EQ(boxes.boxes[0].details, QStringLiteral("(被 sleep 占用, 进程号 %1)").arg(sleeper.Pid()));
        ExpectState(A);
        // An open that is refused must leave no lock behind, or the port would look taken after
        // the real holder has gone.
        EXPECT_FALSE(QFile::exists(lock));
        sleeper.Kill();
    }
    // The killed process may take a moment to let go of the terminal; an open before that would be
    // refused again.
    ASSERT_TRUE(WaitFor([&] { return FindHolder(terminal).pid == 0; }));
    Form1->Button4->Click();
    ExpectState(B);
    EXPECT_TRUE(QFile::exists(lock));
    Form1->Button6->Click();
    EXPECT_FALSE(QFile::exists(lock));
    // Opened once more and not closed by Button6, so that the end of the window itself has to
    // remove the lock.
    Form1->Button4->Click();
    ASSERT_TRUE(QFile::exists(lock));
    EXPECT_TRUE(Form1->close());
    DestroyWindow();  // as the program ends
    EXPECT_FALSE(QFile::exists(lock));
}

TEST_F(PortControlsTest, AnErrorThatIsNotOursReachesTheDefaultErrorBoxAndTheDialogStaysOpen)
{
    // Collected by a sink of the test's own, since the first box has to fail with an exception
    // instead of being recorded.
    std::vector<TMessageBox> boxes;
    bool thrown = false;
    // The old sink is kept and put back below, because this one refers to locals of the test.
    const TMessageSink previous = SetMessageSink([&](const TMessageBox& box) {
        if (!thrown) {
            thrown = true;  // the first box, a field warning, fails to show
            throw std::runtime_error("no box today");
        }
        boxes.push_back(box);
    });
    bool stayedOpen = false;
    AnswerNextDialog([&](QDialog* d) {
        // An empty rate makes OK raise a field warning. Showing it throws, so an exception that is
        // not the port's own leaves the dialog's check.
        d->findChild<QComboBox*>(QStringLiteral("BaudRate"))->setEditText(QString());
        d->findChild<QPushButton*>(QStringLiteral("OK"))->click();
        stayedOpen = d->isVisible();
    });
    EXPECT_FALSE(Form1->ZuCommDevice1->SettingsDialog(Form1, true));
    SetMessageSink(previous);
    EXPECT_TRUE(stayedOpen);
    // One box is recorded: the warning that threw is not among them, just the default box that
    // reports the exception.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("VEZIZOreza"));
    // The default box ends the exception's message with a full stop when it has none.
    EXPECT_EQ(boxes[0].text, QStringLiteral("no box today."));
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
    ExpectState(A);
}

// The port's own options, in a dialog of their own that the settings dialog opens for the chosen
// port: `steps` run in it, and OK in the settings dialog follows when `ok`.
class PortOptionsDialogTest : public PortControlsTest {
protected:
    void Options(bool ok, std::function<void(QDialog*)> steps, std::function<void(QDialog*)> before = nullptr)
    {
        // Two dialogs, one inside the other: `before` edits the settings dialog first, for values
        // the options depend on such as the rate. `steps` is armed once that dialog is up, so it
        // answers the options dialog and not the settings dialog.
        Settings(ok, [&](QDialog* d) {
            if (before) before(d);
            AnswerNextDialog(steps);
            d->findChild<QPushButton*>(QStringLiteral("PortOptions"))->click();
        });
    }
    // Runs `steps` in the options dialog, then OK in the settings dialog: true when that OK
    // failed and the settings dialog stayed.
    bool OkStays(std::function<void(QDialog*)> steps)
    {
        bool stayed = false;
        // OK is pressed inside the edit, where its failure can be seen; the Cancel that
        // Settings(false) adds then closes the dialog that stayed.
        Settings(false, [&](QDialog* d) {
            AnswerNextDialog(steps);
            d->findChild<QPushButton*>(QStringLiteral("PortOptions"))->click();
            d->findChild<QPushButton*>(QStringLiteral("OK"))->click();
            stayed = d->isVisible();
        });
        return stayed;
    }
    static void Choose(QDialog* d, const char* field, const char* text)
    {
        auto* box = d->findChild<QComboBox*>(QLatin1String(field));
        // A failed assertion leaves just this helper, not the test. It keeps a missing entry from
        // being chosen as index -1, which would clear the box.
        ASSERT_GE(box->findText(QString::fromUtf8(text)), 0) << field;
        box->setCurrentIndex(box->findText(QString::fromUtf8(text)));
    }
    static void Type(QDialog* d, const char* field, const char* text)
    {
        d->findChild<QLineEdit*>(QLatin1String(field))->setText(QString::fromUtf8(text));
    }
    static QString Shown(QDialog* d, const char* field)
    {
        // Drop-downs are tried first, then edits, so one call reads either kind by its object
        // name.
        if (auto* box = d->findChild<QComboBox*>(QLatin1String(field))) return box->currentText();
        return d->findChild<QLineEdit*>(QLatin1String(field))->text();
    }
    static QString Notes(QDialog* d)
    {
        auto* notes = d->findChild<QLabel*>(QStringLiteral("Notes"));
        // Hidden notes count as none: an empty string says that the dialog shows no note.
        return notes->isVisible() ? notes->text() : QString();
    }
    void StartWith(const QByteArray& settings)
    {
        // Replaces the fixture's settings file as a whole, so the text given must hold the port's
        // number and its line under [Ports].
        WriteSettings(settings);
        Restart();
        Form1->Show();
    }
    QByteArray Pty() const { return QByteArray(pty_.Path()); }
};

TEST_F(PortOptionsDialogTest, TheOptionsAreShownSetAndStoredBesideThePortEveryOtherLineKept)
{
    // Holds what a rewrite could easily lose: CRLF line ends, a comment, and an option key and
    // value in unusual case. The file is later compared byte by byte.
    const QByteArray head =
        "[Main]\r\nPortNo=9\r\nBaud=6\r\n[Ports]\r\n; the bench's adapter\r\nCOM9=" + Pty() + "\r\nCOM9.echo=DROP\r\n";
    // A further port and another section follow, so the new lines must go in right after COM9's
    // own, not at the end of the section or file.
    const QByteArray tail = "COM10=/dev/null\r\n\r\n[03H]\r\nRegNum=2\r\n";
    StartWith(head + tail);
    QString shownEcho, shownDtr, shownSilence, shortNote, longNote;
    // Optional so that the capture can be ended before the second round of dialogs.
    std::optional<MessageCapture> boxes(std::in_place);
    Options(
        true,
        [&](QDialog* o) {
            EXPECT_EQ(o->windowTitle(), QStringLiteral("COM9 端口选项"));
            shownEcho = Shown(o, "Echo");
            shownDtr = Shown(o, "DTR");
            shownSilence = Shown(o, "Silence");
            Choose(o, "DTR", "1");
            // Ten bits a character make 35 bits, and 35 / 1200 s is 29.2 ms. 20 ms is less, so the
            // note says that 30 ms will be used.
            Type(o, "Silence", "20");  // 3.5 characters at 1200 bit/s 8N1 are 29.2 ms
            shortNote = Notes(o);
            // 100 ms is longer than 3.5 characters at this rate, so the note must go again while
            // the dialog is still open.
            Type(o, "Silence", "100");
            longNote = Notes(o);
            o->findChild<QPushButton*>(QStringLiteral("OK"))->click();
        },
        [](QDialog* d) { d->findChild<QComboBox*>(QStringLiteral("BaudRate"))->setEditText(QStringLiteral("1200")); });
    // The file says DROP; the dialog reads it without regard to case and shows its own spelling.
    EXPECT_EQ(shownEcho, QStringLiteral("drop"));
    EXPECT_EQ(shownDtr, QStringLiteral("不设置"));
    EXPECT_EQ(shownSilence, QString());
    EXPECT_EQ(shortNote, QStringLiteral("帧间静默 20 ms 短于 1200 波特率下的 3.5 个字符, 将按 30 ms 计"));
    EXPECT_EQ(longNote, QString());
    // Just the two changed options are added. The echo line stays as the user wrote it, because
    // its value did not change.
    EXPECT_EQ(ReadSettings(), head + "COM9.DTR=1\r\nCOM9.Silence=100\r\n" + tail);
    EXPECT_TRUE(Form1->ZuCommDevice1->Active());  // opened with them
    PortOptions asked;
    asked.echoDrop = true;
    asked.dtr = true;
    asked.silenceMs = 100;
    EXPECT_EQ(Form1->ZuCommDevice1->Options(), asked);
    EXPECT_EQ(Form1->ZuCommDevice1->SilenceMs(), 100u);
    // A pseudo-terminal has no modem lines: the port is open, and the level it could not set is said.
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].text, QStringLiteral("串口已打开, 但驱动没有全部照所设的选项:\n"
                                                   "DTR: 所设 1, 驱动不能设"));
    EXPECT_EQ(boxes->boxes[0].icon, TMsgIcon::Warning);
    boxes.reset();

    // Shown again as stored; Cancel in either dialog stores nothing.
    QString again;
    // OK in the options dialog hands the choice to the settings dialog alone; the Cancel there
    // must throw it away.
    Options(false, [&](QDialog* o) {
        again = Shown(o, "Echo") + u' ' + Shown(o, "DTR") + u' ' + Shown(o, "Silence");
        Choose(o, "Echo", "keep");
        o->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(again, QStringLiteral("drop 1 100"));
    EXPECT_EQ(ReadSettings(), head + "COM9.DTR=1\r\nCOM9.Silence=100\r\n" + tail);
}

TEST_F(PortOptionsDialogTest, ABadOptionIsWarnedAtItsFieldAndTheOptionsDialogStaysOpen)
{
    const QByteArray before = ReadSettings();
    // One entry for each rule: what to set, the warning it must raise, and the field that must get
    // the focus. 1001 and 0 lie just outside the ranges 0 to 1000 and 1 to 10000; two entries are
    // combinations whose values are valid one by one.
    const struct {
        const char* what;
        std::function<void(QDialog*)> set;
        const char16_t* warning;
        const char* focus;
    } cases[] = {
        {"a delay beyond a second", [](QDialog* o) { Type(o, "RS485DelayBefore", "1001"); },
         u"发送前延时必须是0到1000之间的整数!", "RS485DelayBefore"},
        {"a delay that is no number", [](QDialog* o) { Type(o, "RS485DelayAfter", "-1"); },
         u"发送后延时必须是0到1000之间的整数!", "RS485DelayAfter"},
        {"the echo dropped by a transceiver deaf while it sends",
         [](QDialog* o) {
             // The RS485RxDuringTx field is left as it was. A transceiver that hears nothing while
             // it sends brings back no echo that could be dropped, so the pair is refused.
             Choose(o, "RS485", "on");
             Choose(o, "Echo", "drop");
         },
         u"RS-485 模式下, 发送时接收(RS485RxDuringTx)为1才能丢弃回波!", "Echo"},
        {"RTS in RS-485 mode",
         [](QDialog* o) {
             // In RS-485 mode the kernel switches RTS to steer the transceiver, so a fixed level
             // would conflict with it.
             Choose(o, "RS485", "on");
             Choose(o, "RTS", "0");
         },
         u"RS-485 模式下 RTS 由内核控制, 请选择\"不设置\"!", "RTS"},
        {"a silence of nothing", [](QDialog* o) { Type(o, "Silence", "0"); }, u"帧间静默必须是1到10000之间的整数!",
         "Silence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageCapture boxes;
        bool stayed = false;
        QString focus;
        // The steps leave the options dialog unaccepted after the warning, and OK then closes the
        // settings dialog with the options unchanged.
        Options(true, [&](QDialog* o) {
            c.set(o);
            o->findChild<QPushButton*>(QStringLiteral("OK"))->click();
            stayed = o->isVisible();
            focus = o->focusWidget() ? o->focusWidget()->objectName() : QString();
        });
        EXPECT_TRUE(stayed);
        EXPECT_EQ(focus, QLatin1String(c.focus));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf16(c.warning));
        EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("COM9 端口选项"));
        EXPECT_EQ(boxes.boxes[0].icon, TMsgIcon::Warning);
        EXPECT_EQ(ReadSettings(), before);  // cancelled: nothing changed
        // OK in the settings dialog has opened the port; the next case starts with it closed.
        Form1->ZuCommDevice1->SetActive(false);
    }
}

// Options the port cannot have are the open's failure: everything as it was, nothing stored.
TEST_F(PortOptionsDialogTest, AnOpenOrAStoreThatFailsPutsEverythingBackAndStoresNothing)
{
    const QByteArray before = ReadSettings();
    const QString device = QString::fromUtf8(pty_.Path());
    for (bool wasOpen : {false, true}) {
        SCOPED_TRACE(wasOpen);
        if (wasOpen) Form1->ZuCommDevice1->SetActive(true);
        MessageCapture boxes;
        // A pseudo-terminal has no RS-485 mode. The options dialog accepts the choice, and the
        // failure comes when OK in the settings dialog opens the port with it.
        EXPECT_TRUE(OkStays([](QDialog* o) {
            Choose(o, "RS485", "on");
            o->findChild<QPushButton*>(QStringLiteral("OK"))->click();
        }));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("串行口:“COM9”- 不能打开串行口"));
        EXPECT_EQ(boxes.boxes[0].details, QStringLiteral("(这个串行口没有 RS-485 模式: %1)").arg(device));
        EXPECT_EQ(boxes.boxes[0].caption, kDialogCaption);
        EXPECT_EQ(Form1->ZuCommDevice1->Active(), wasOpen);
        // The options the device holds are the old ones again, so the next open does not fail for
        // the same reason.
        EXPECT_EQ(Form1->ZuCommDevice1->Options(), PortOptions());
        EXPECT_EQ(ReadSettings(), before);
        Form1->ZuCommDevice1->SetActive(false);
    }

    // A file that cannot be written: its own error, and the port as it was.
    Form1->ZuCommDevice1->SetActive(true);
    // Read-only mode makes the store fail after the options themselves were fine: dropping the
    // echo needs nothing from the driver.
    ASSERT_EQ(chmod(QFile::encodeName(SettingsFile()).constData(), 0444), 0);
    MessageCapture boxes;
    const bool stayed = OkStays([](QDialog* o) {
        Choose(o, "Echo", "drop");
        o->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    // Writable again before the assertions, since a failed one would leave the test with the file
    // still locked.
    chmod(QFile::encodeName(SettingsFile()).constData(), 0644);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Unable to write to %1").arg(SettingsFile()));
    // Built from the system's own text for EACCES, so the check does not depend on the language of
    // the C library's messages.
    EXPECT_EQ(boxes.boxes[0].details,
              QStringLiteral("%1: %2").arg(SettingsFile(), QString::fromLocal8Bit(strerror(EACCES))));
    EXPECT_EQ(boxes.boxes[0].icon, TMsgIcon::Error);
    EXPECT_TRUE(Form1->ZuCommDevice1->Active());  // open again, with the old options
    EXPECT_EQ(Form1->ZuCommDevice1->Options(), PortOptions());
    EXPECT_EQ(ReadSettings(), before);
}

TEST_F(PortOptionsDialogTest, WhatTheDriverDidNotKeepIsToldAfterOkAndShownWithTheOptions)
{
    FakeDriver driver;
    // Delays above 100 ms are cut down to 100, as a real driver may do without an error.
    driver.maxDelay = 100;
    driver.hasSerial = false;  // no low latency
    SeamGuard seams;
    // The port's driver calls go to the fake, which can thus offer an RS-485 mode that the
    // pseudo-terminal lacks.
    seams->driverIoctl = [&](int fd, unsigned long request, void* arg) { return driver.Call(fd, request, arg); };
    // The port's line asks the driver at its close too: closed while the driver is there.
    struct ClosedFirst {
        // Declared after the driver and the seams, so it is destroyed before them, even when an
        // assertion ends the test early.
        ~ClosedFirst() { Form1->ZuCommDevice1->SetActive(false); }
    } closedFirst;
    MessageCapture boxes;
    Options(true, [](QDialog* o) {
        Choose(o, "RS485", "on");
        // 500 ms is within the dialog's range but beyond what this driver keeps, so the open
        // succeeds with 100 ms.
        Type(o, "RS485DelayBefore", "500");
        Choose(o, "LowLatency", "1");
        o->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    EXPECT_TRUE(Form1->ZuCommDevice1->Active());
    // The same lines are expected twice: in the warning after OK, and in the notes when the
    // options are shown again.
    const QString notKept = QStringLiteral("RS485DelayBefore: 所设 500 ms, 驱动为 100 ms\n"
                                           "LowLatency: 此串口没有低延迟模式");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("串口已打开, 但驱动没有全部照所设的选项:\n") + notKept);
    EXPECT_EQ(boxes.boxes[0].caption, kDialogCaption);
    EXPECT_EQ(boxes.boxes[0].icon, TMsgIcon::Warning);
    EXPECT_EQ(driver.rs485.delay_rts_before_send, 100u);
    // The file keeps the 500 ms that was asked for, not the driver's 100, so another adapter on
    // this port can still get the full delay.
    EXPECT_TRUE(ReadSettings().contains("\nCOM9.RS485=on\nCOM9.RS485DelayBefore=500\nCOM9.LowLatency=1\n"));

    QString notes;
    Options(false, [&](QDialog* o) { notes = Notes(o); });
    // The notes give the driver's present values first and then the options where they differ from
    // those asked for.
    EXPECT_EQ(notes, QStringLiteral("驱动现为: RS485RtsOnSend=1 RS485RtsAfterSend=0 RS485DelayBefore=100 "
                                    "RS485DelayAfter=0 RS485RxDuringTx=0\n") +
                         notKept);
}

TEST_F(PortOptionsDialogTest, ANetworkPortOffersOnlyWhatTheProgramDoesItself)
{
    // The dialogs are cancelled and the port is not opened, so nothing has to answer at this
    // address.
    StartWith("[Main]\nPortNo=9\n[Ports]\nCOM9=tcp://127.0.0.1:1\n");
    QStringList enabled;
    QString notes;
    Options(false, [&](QDialog* o) {
        for (const char* field : {"RS485", "RS485RtsOnSend", "RS485RtsAfterSend", "RS485DelayBefore", "RS485DelayAfter",
                                  "RS485RxDuringTx", "Echo", "LowLatency", "DTR", "RTS", "Silence", "Framing"})
            if (o->findChild<QWidget*>(QLatin1String(field))->isEnabled()) enabled << QLatin1String(field);
        notes = Notes(o);
    });
    // Three of the twelve fields stay enabled. The others set modem lines or driver modes, which a
    // network connection does not have.
    EXPECT_EQ(enabled, (QStringList{QStringLiteral("Echo"), QStringLiteral("Silence"), QStringLiteral("Framing")}));
    EXPECT_EQ(notes, QStringLiteral("网络端口: 只有回波(Echo)、帧间静默(Silence)和分帧(Framing)起作用"));
}

// The dialogs' own texts are in the language of the message locale, as every text of the
// program's own is.
TEST_F(PortOptionsDialogTest, TheDialogsSpeakTheMessageLocalesLanguage)
{
    const struct {
        const char* locale;
        const char16_t *title, *baud, *ok, *options, *unset;
    } cases[] = {
        {"zh_CN", u"串口参数设置", u"波特率", u"确定", u"COM9 端口选项", u"不设置"},
        {"zh_TW", u"序列埠參數設定", u"鮑率", u"確定", u"COM9 連接埠選項", u"不設定"},
        {"", u"Serial port settings", u"Baud rate", u"OK", u"COM9 options", u"not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Switched without restarting the window: both dialogs must take their texts when they
        // open. The empty name stands for the English texts in the program itself.
        ASSERT_TRUE(UseProgramTranslations(QString::fromLatin1(c.locale)));
        QString title, baud, ok, options, unset;
        Options(
            false,
            [&](QDialog* o) {
                options = o->windowTitle();
                // The entry for an option left alone is a translated word, while values such as
                // "drop" stay the same in each language.
                unset = Shown(o, "DTR");
                o->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
            },
            [&](QDialog* d) {
                title = d->windowTitle();
                // The accessible name is the label's text without its colon.
                baud = d->findChild<QComboBox*>(QStringLiteral("BaudRate"))->accessibleName();
                ok = d->findChild<QPushButton*>(QStringLiteral("OK"))->text();
            });
        EXPECT_EQ(title, QString::fromUtf16(c.title));
        EXPECT_EQ(baud, QString::fromUtf16(c.baud));
        EXPECT_EQ(ok, QString::fromUtf16(c.ok));
        EXPECT_EQ(options, QString::fromUtf16(c.options));
        EXPECT_EQ(unset, QString::fromUtf16(c.unset));
    }
}

// What the driver did not take is said in the message locale's language alone, with no gloss.
TEST(NotKeptLines, AreInTheMessageLocalesLanguageAlone)
{
    // Asked and kept values are filled in by hand, so no port or driver is needed. They differ in
    // three ways: a delay cut from 500 to 100 ms, a low-latency mode that is not there, and a DTR
    // level that was refused.
    PortOptions asked;
    asked.rs485 = true;
    asked.rs485DelayBeforeMs = 500;
    asked.lowLatency = true;
    asked.dtr = true;
    DriverKept kept;
    kept.rs485 = true;
    // These flags are what the options ask for, so they add no line to the three expected.
    kept.rs485Flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    kept.rs485DelayBeforeMs = 100;
    kept.lowLatencyAsked = true;
    kept.dtrRefused = true;
    const struct {
        const char* locale;
        QStringList lines;
    } cases[] = {
        {"",
         {QStringLiteral("RS485DelayBefore: set 500 ms, the driver has 100 ms"),
          QStringLiteral("LowLatency: this port has no low-latency mode"),
          QStringLiteral("DTR: set 1, the driver cannot set it")}},
        {"zh_CN",
         {QStringLiteral("RS485DelayBefore: 所设 500 ms, 驱动为 100 ms"),
          QStringLiteral("LowLatency: 此串口没有低延迟模式"), QStringLiteral("DTR: 所设 1, 驱动不能设")}},
        {"zh_TW",
         {QStringLiteral("RS485DelayBefore: 所設 500 ms, 驅動程式為 100 ms"),
          QStringLiteral("LowLatency: 此序列埠沒有低延遲模式"), QStringLiteral("DTR: 所設 1, 驅動程式不能設")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_TRUE(UseProgramTranslations(QString::fromLatin1(c.locale)));
        EXPECT_EQ(NotKeptLines(asked, kept), c.lines);
    }
    // A plain test has no TearDown to do this, and the language would stay for the tests that
    // follow.
    UseProgramTranslations(QString());
}

// Under a kernel name such as ttyUSB0 the name is no proof: another adapter plugged in meanwhile
// may have taken it. Only the one that went, by its USB identity, is opened again.
TEST(PortReturn, UnderAKernelNameOnlyTheAdapterThatWentIsOpenedAgain)
{
    QTemporaryDir root;
    SeamGuard seams;
    seams->roots.dev = root.filePath(QStringLiteral("dev"));
    seams->roots.sys = root.filePath(QStringLiteral("sys"));
    // A small copy of the kernel's tree: the class entry ttyUSB0 links to a node below the USB
    // device 1-1, and the identity is found by going up from there to the folder with idVendor,
    // idProduct and serial.
    const QString usb = root.filePath(QStringLiteral("sys/devices/pci0000:00/usb1/1-1"));
    ASSERT_TRUE(QDir().mkpath(usb + QStringLiteral("/1-1:1.0/ttyUSB0")));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("sys/class/tty/ttyUSB0"))));
    ASSERT_TRUE(QDir().mkpath(seams->roots.dev));
    ASSERT_TRUE(QFile::link(usb + QStringLiteral("/1-1:1.0/ttyUSB0"),
                            root.filePath(QStringLiteral("sys/class/tty/ttyUSB0/device"))));
    const QString node = seams->roots.dev + QStringLiteral("/ttyUSB0");
    // The adapter with this serial number, on the terminal of this pair, as ttyUSB0 (a link: a
    // terminal opens only through its own devpts).
    auto plugIn = [&](const PtyPair& pty, const char* serial) {
        // Vendor and product are the same for both adapters, so the serial number alone tells them
        // apart.
        PutFile(usb + QStringLiteral("/idVendor"), "0403\n");
        PutFile(usb + QStringLiteral("/idProduct"), "6001\n");
        PutFile(usb + QStringLiteral("/serial"), QByteArray(serial) + '\n');
        // A link is not made over an existing one, so the old node has to go first.
        QFile::remove(node);
        ASSERT_TRUE(QFile::link(QString::fromStdString(pty.SlavePath()), node));
    };
    // Optional so that resetting it can stand for pulling the adapter.
    std::optional<PtyPair> first(std::in_place);
    plugIn(*first, "A12345");
    TZuCommDevice port(nullptr);
    int returns = 0;
    port.OnReturn = [&] { ++returns; };
    // No port map is set on this device, so COM33 is found by its kernel name, ttyUSB0 in the
    // folder given above.
    port.SetPortNo(33);
    port.SetActive(true);
    ASSERT_TRUE(port.Active());
    first.reset();  // pulled
    char c;
    // Reading is what lets the port notice that its device has gone. The comma drops the result of
    // the read and tests just whether the port has become inactive.
    ASSERT_TRUE(WaitFor([&] { return port.Read(&c, 1), !port.Active(); }, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(port.WaitingForDevice());

    PtyPair second;
    plugIn(second, "B99999");  // another adapter takes the name
    // Waits out the whole second on purpose: the port must stay closed although a terminal that
    // could be opened stands under the right name.
    EXPECT_FALSE(WaitFor([&] { return port.Active(); }, std::chrono::milliseconds(1000)));
    // Nothing but the serial number changes here, so the reopening that follows is due to the
    // identity and not to a new node.
    PutFile(usb + QStringLiteral("/serial"), "A12345\n");  // it is the one that went, after all
    ASSERT_TRUE(WaitFor([&] { return port.Active(); }, std::chrono::milliseconds(2000)));
    // One return for one loss; the adapter that was turned down did not count as one.
    EXPECT_EQ(returns, 1);
    EXPECT_FALSE(port.WaitingForDevice());
    // The reopened port must carry data from the new terminal, not just report itself active.
    second.Write("\x01");
    EXPECT_TRUE(WaitFor([&] { return port.Read(&c, 1) == 1 && c == 1; }, std::chrono::milliseconds(2000)));
    // Closed while its terminal still exists: `second` is destroyed before `port`, which would
    // otherwise look like another adapter being pulled.
    port.SetActive(false);
}

}  // namespace
