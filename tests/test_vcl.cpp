// The class-library layer: conversions, the default error handler, the guard around every
// event, start-up failures, and the memo's lines.
#include "support/forms.h"
#include "support/wait.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/UserActions.h"
#include "vcl/WindowFrame.h"

#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The value counts for accepted texts alone; for a refused one the test looks at the error message
// instead.
struct IntCase {
    const char16_t* text;
    bool ok;
    int value;
};

// Hexadecimal digits are taken as a 32-bit pattern, so $FFFFFFFF is -1 and -$FFFFFFFF negates that
// to 1, while decimal must fit the signed range. Leading zeros do not count towards the width:
// $000000001 is 1, but $100000000 needs 33 bits and is refused. Spaces may stand in front, not
// behind or after the sign.
const IntCase kIntCases[] = {
    {u"17", true, 17},
    {u"$11", true, 17},
    {u"0x11", true, 17},
    {u"0X11", true, 17},
    {u"x11", true, 17},
    {u"X1f", true, 31},
    {u" 17", true, 17},
    {u"   -5", true, -5},
    {u"+42", true, 42},
    {u"-0x11", true, -17},
    {u"+$7D", true, 125},
    {u"273", true, 273},
    {u"-1", true, -1},
    {u"65537", true, 65537},
    {u"0", true, 0},
    {u"007", true, 7},
    {u"2147483647", true, 2147483647},
    {u"-2147483648", true, INT32_MIN},
    {u"$FFFFFFFF", true, -1},
    {u"$80000000", true, INT32_MIN},
    {u"0x7fffffff", true, 2147483647},
    {u"$000000001", true, 1},
    {u"-$FFFFFFFF", true, 1},
    {u"", false, 0},
    {u"   ", false, 0},
    {u"17 ", false, 0},
    {u"1a", false, 0},
    {u"\t17", false, 0},
    {u"+", false, 0},
    {u"-", false, 0},
    {u"$", false, 0},
    {u"0x", false, 0},
    {u"x", false, 0},
    {u"+-1", false, 0},
    {u"- 1", false, 0},
    {u"$ 1", false, 0},
    {u"1.0", false, 0},
    {u"2147483648", false, 0},
    {u"-2147483649", false, 0},
    {u"99999999999999999999", false, 0},
    {u"$100000000", false, 0},
    {u"$1G", false, 0},
    {u"\uFF11\uFF17", false, 0},  // full-width digits are not digits
    {u"0x0x1", false, 0},
};

TEST(StrToInt, ConvertsEveryFormTheComposerAccepts)
{
    for (const IntCase& c : kIntCases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        if (c.ok) {
            EXPECT_EQ(StrToInt(text), c.value);
        } else {
            // A plain try is used because the message is checked as well as the type. It quotes
            // the text untrimmed, so "17 " appears with its space. ADD_FAILURE does not end the
            // test, and the rest of the table still runs.
            try {
                StrToInt(text);
                ADD_FAILURE() << "accepted";
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            }
        }
    }
}

TEST(StrToInt, ConversionErrorOfAnEmptyFieldQuotesNothing)
{
    try {
        StrToInt(QString());
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'' is not a valid integer value"));
    }
}

TEST(IntToHex, GivesUpperCaseDigitsWithLeadingZeros)
{
    EXPECT_EQ(IntToHex(0x0A, 2), QStringLiteral("0A"));
    EXPECT_EQ(IntToHex(0xAB, 2), QStringLiteral("AB"));
    EXPECT_EQ(IntToHex(0, 2), QStringLiteral("00"));
    // The second argument is the least number of digits and cuts nothing off: 0x1234 keeps all
    // four. A negative number is shown as its 32-bit two's complement, which makes -1 eight F's.
    EXPECT_EQ(IntToHex(0x1234, 2), QStringLiteral("1234"));
    EXPECT_EQ(IntToHex(-1, 2), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(IntToStr(-2147483648LL), QStringLiteral("-2147483648"));
    EXPECT_EQ(IntToStr(115200), QStringLiteral("115200"));
}

TEST(ExtractFilePath, KeepsTheFolderWithItsSeparator)
{
    EXPECT_EQ(ExtractFilePath(QStringLiteral("/opt/tool/vezizoreza")), QStringLiteral("/opt/tool/"));
    EXPECT_EQ(ExtractFilePath(QStringLiteral("/vezizoreza")), QStringLiteral("/"));
    // With no separator in the path there is no folder to keep, so the result is empty and not
    // "./" or the whole name.
    EXPECT_EQ(ExtractFilePath(QStringLiteral("vezizoreza")), QString());
    const QString exe = TApplication::ExeName();
    // This ties the test to the name of its own executable; renaming the build target breaks it.
    EXPECT_TRUE(exe.endsWith(QStringLiteral("/test_vcl"))) << exe.toStdString();
    EXPECT_TRUE(ExtractFilePath(exe).endsWith(u'/'));
}

// The last character's code decides: above 2EH a stop is added, otherwise the text stays. An
// exclamation mark is 21H and stays bare, while a Chinese character lies far above and gets a
// stop. An empty message has no last character and remains empty.
TEST(DefaultErrorHandler, AddsAFullStopOnlyAfterCharactersAboveIt)
{
    const struct {
        const char16_t* message;
        const char16_t* shown;
    } cases[] = {
        {u"'1a' is not a valid integer value", u"'1a' is not a valid integer value."},
        {u"Unable to write to /x/modbus_cfg.ini", u"Unable to write to /x/modbus_cfg.ini."},
        {u"ends with a stop.", u"ends with a stop."},
        {u"数据过长,最多255字节!", u"数据过长,最多255字节!"},
        {u"dash-", u"dash-"},     // '-' is 2DH, below the full stop
        {u"slash/", u"slash/."},  // '/' is 2FH, above it
        {u"不能打开串行口", u"不能打开串行口."},
        {u"", u""},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the box count at one and index 0 on the current
        // message.
        MessageCapture capture;
        Dispatch([&] { throw Exception(QString::fromUtf16(c.message)); });
        ASSERT_EQ(capture.boxes.size(), 1u);
        EXPECT_EQ(capture.boxes[0].text, QString::fromUtf16(c.shown));
        EXPECT_EQ(capture.boxes[0].caption, Application->Title);
        EXPECT_EQ(capture.boxes[0].icon, TMsgIcon::Error);
    }
}

TEST(Dispatch, ShowsEveryKindOfThrownObjectAndReportsFailure)
{
    MessageCapture capture;
    EXPECT_TRUE(Dispatch([] {}));
    EXPECT_FALSE(Dispatch([] { throw EConvertError(QStringLiteral("bad")); }));
    EXPECT_FALSE(Dispatch([] { throw std::runtime_error("std error"); }));
    EXPECT_FALSE(Dispatch([] { throw 42; }));
    // Three boxes for four calls: the handler that returned normally gave true and showed nothing.
    // The thrown int carries no text, so its box is empty and gets no full stop.
    ASSERT_EQ(capture.boxes.size(), 3u);
    EXPECT_EQ(capture.boxes[0].text, QStringLiteral("bad."));
    EXPECT_EQ(capture.boxes[1].text, QStringLiteral("std error."));
    EXPECT_EQ(capture.boxes[2].text, QString());
}

TEST(ShowMessage, IsAPlainBoxWithTheApplicationTitle)
{
    MessageCapture capture;
    ShowMessage(QStringLiteral("串行口:“COM9”- 不能打开串行口"));
    ASSERT_EQ(capture.boxes.size(), 1u);
    // The text ends in a character that would earn a full stop in the error handler, but
    // ShowMessage leaves it alone.
    EXPECT_EQ(capture.boxes[0].text, QStringLiteral("串行口:“COM9”- 不能打开串行口"));
    EXPECT_EQ(capture.boxes[0].icon, TMsgIcon::None);
    EXPECT_EQ(capture.boxes[0].caption, Application->Title);
}

// What is known beyond the text (why a port was refused, why a save failed) is one click away,
// selectable, and on stderr; the text itself stays exactly as it is.
TEST(ShowMessage, TheDetailsAreBehindAButtonSelectableAndOnStderr)
{
    const QString text = QStringLiteral("串行口:“COM9”- 不能打开串行口");
    const QString details = QStringLiteral("(被 sleep 占用, 进程号 42)");
    QString shown, behind;
    bool readOnly = false, selectable = false;
    // ShowMessage does not return until its box is closed, so the timer is started beforehand and
    // works from inside the box's own event loop. It looks every 5 ms until a message box is the
    // active modal widget, reads it, then closes it.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        timer->stop();
        timer->deleteLater();
        shown = box->text();
        behind = box->detailedText();
        // The details pane is found as the box's text edit. If there is none, both flags stay
        // false and the checks after the call fail.
        if (auto* edit = box->findChild<QTextEdit*>()) {
            readOnly = edit->isReadOnly();
            selectable = edit->textInteractionFlags() & Qt::TextSelectableByMouse;
        }
        box->accept();
    });
    timer->start();
    testing::internal::CaptureStderr();
    // An empty sink lets the real box appear. The call hands back the sink that was in place,
    // which is restored right after ShowMessage, ahead of the checks, so that later messages are
    // captured again.
    const TMessageSink tests = SetMessageSink({});
    ShowMessage(text, details);  // the real box
    SetMessageSink(tests);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, text);
    EXPECT_EQ(behind, details);
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(selectable);
    EXPECT_TRUE(
        QString::fromLocal8Bit(err.c_str()).startsWith(QStringLiteral("vezizoreza: %1\n%2\n").arg(text, details)))
        << err;  // Qt's own lines may follow

    MessageCapture capture;
    // The second argument of the exception travels to the box as its details. The full stop goes
    // on the text and leaves the details as they were.
    Dispatch([&] { throw Exception(QStringLiteral("Unable to write to /ro/modbus_cfg.ini"), QStringLiteral("why")); });
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, QStringLiteral("Unable to write to /ro/modbus_cfg.ini."));
    EXPECT_EQ(capture.boxes[0].details, QStringLiteral("why"));
}

TEST(Events, AThrowingClickTimerOrCloseLeavesTheWindowWorking)
{
    MessageCapture capture;
    TForm form(nullptr);
    auto* button = new TButton(&form);
    int clicks = 0;
    button->OnClick = [&](TObject*) {
        // The first click alone fails; the second shows that the button still delivers events
        // after an exception.
        if (++clicks == 1) throw Exception(QStringLiteral("first click fails"));
    };
    form.Show();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);

    TTimer timer(&form);
    timer.SetInterval(5);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        throw Exception(QStringLiteral("tick fails"));
    };
    EXPECT_TRUE(WaitFor([&] { return ticks >= 3; }));
    // The timer is stopped before the window is closed, so no tick can add a box behind the one
    // from OnClose, which is expected last.
    timer.SetEnabled(false);

    bool failClose = true;
    form.OnClose = [&](TObject*, TCloseAction&) {
        if (failClose) throw Exception(QStringLiteral("Unable to write to /ro/modbus_cfg.ini"));
    };
    // An exception in OnClose refuses the close: close() gives false and the window stays. With
    // the flag cleared the same handler lets the second attempt through.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    failClose = false;
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());

    // One click, at least three ticks and one close make five. The count is a lower bound because
    // more ticks may have fired before the timer was stopped.
    ASSERT_GE(capture.boxes.size(), 5u);
    EXPECT_EQ(capture.boxes.front().text, QStringLiteral("first click fails."));
    EXPECT_EQ(capture.boxes.back().text, QStringLiteral("Unable to write to /ro/modbus_cfg.ini."));
    EXPECT_EQ(capture.boxes[1].text, QStringLiteral("tick fails."));
}

// A guard that says what the test tells it to.
class ToldGuard : public TActionGuard {
public:
    ToldGuard() { UserActions().SetGuard(this); }
    ~ToldGuard() override
    {
        // The action gate is shared by all tests here, so guard, waiting actions and clock are all
        // put back. Otherwise an action left by a test that stopped early could run in the next
        // one.
        UserActions().ClearGuard(this);
        UserActions().DropWaiting();
        UserActions().SetClock({});
    }
    // The gate reckons on the test's clock from now on.
    void UseClock(std::int64_t& now)
    {
        UserActions().SetClock([&now] { return now; });
    }
    // A line busy for long: whatever comes waits.
    void Hold() { wait = {20, 60000}; }
    // The line quiet: true once everything that waited has run.
    bool LetGo()
    {
        wait = {};
        // Changing the answer runs nothing by itself. The gate has to ask again, which takes a
        // turning event loop.
        return WaitFor([] { return UserActions().WaitingCount() == 0; });
    }
    // The gate calls this when it looks at the line, so the tests use the count to tell that it
    // has asked again.
    void ShowWhatHasEnded() override { ++catchUps; }
    TActionWait Wait() override { return wait; }
    // The first figure is the time until the gate asks again, the second the longest an action may
    // wait, both in milliseconds. An empty value means there is nothing to wait for.
    TActionWait wait;
    int catchUps = 0;
};

TEST(UserActions, WhileTheGuardSaysWaitClicksKeysAndACloseWaitAndThenRunInTheOrderTheyCame)
{
    ToldGuard guard;
    TForm form(nullptr);
    auto* first = new TButton(&form);
    auto* second = new TButton(&form);
    std::vector<std::string> ran;
    first->OnClick = [&](TObject*) { ran.push_back("first"); };
    second->OnClick = [&](TObject*) { ran.push_back("second"); };
    form.OnClose = [&](TObject*, TCloseAction&) { ran.push_back("close"); };
    form.Show();

    guard.Hold();
    QTest::mouseClick(second, Qt::LeftButton);
    // The focus is set directly, since the click before it went to the other button and the space
    // key must land on this one.
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Space);  // a key that presses the button waits behind the click
    // The close is refused for now and queued: close() gives false although the user will get it
    // later without asking again.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    const int asked = guard.catchUps;
    QTest::qWait(50);  // the gate asks again meanwhile, and is told to wait on
    EXPECT_TRUE(ran.empty());
    // The mouse click is one entry because nothing was waiting when the button went down, so the
    // press passed and just the resulting click was held. Once something waits, raw events are
    // held, and the space key counts twice.
    EXPECT_EQ(UserActions().WaitingCount(), 4);  // the click, the key's press and release, the close
    EXPECT_GE(guard.catchUps, asked + 2);

    guard.wait = {};
    ASSERT_TRUE(WaitFor([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"second", "first", "close"}));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(UserActions().WaitingCount(), 0);

    // With nothing to wait for, they run at once.
    ran.clear();
    first->Click();
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

TEST(UserActions, KeysTypedBehindAWaitingClickWaitSoItReadsTheFieldAsItStoodWhenClicked)
{
    ToldGuard guard;
    TForm form(nullptr);
    auto* field = new TEdit(&form);
    auto* button = new TButton(&form);
    button->move(0, 40);
    QString read;
    button->OnClick = [&](TObject*) { read = field->Text(); };
    form.Show();
    QTest::keyClicks(field, QStringLiteral("1"));  // typing is free while nothing waits
    guard.Hold();
    QTest::mouseClick(button, Qt::LeftButton);
    // This click would move the focus to the field. It waits too, and so keeps its place between
    // the button's click and the key.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("7"));
    EXPECT_EQ(field->Text(), QStringLiteral("1"));  // the keys wait behind the click
    ASSERT_TRUE(guard.LetGo());
    // The order of release shows here: the click reads "1" before the held 7 makes the field "17".
    // Had the key gone straight in, the click would have read "17".
    EXPECT_EQ(read, QStringLiteral("1"));
    EXPECT_EQ(field->Text(), QStringLiteral("17"));
}

// Each answer the guard gives is that of a line that never falls quiet: a new frame, with a
// longest wait of its own, begins every time.
TEST(UserActions, AnActionWaitsNoLongerThanTheLongestItWasFirstToldHoweverLongTheLineStaysBusy)
{
    ToldGuard guard;
    std::int64_t now = 1000;
    guard.UseClock(now);
    // Held by pointer so that the form can be destroyed halfway through the test, with a click
    // still waiting.
    auto form = std::make_unique<TForm>(nullptr);
    auto* button = new TButton(form.get());
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    guard.wait = {5, 120};
    button->Click();
    // The click came at 1000 with a limit of 120, so it is due at 1120. Steps of 7 end at 1119,
    // one millisecond short. Each answer again offers 120, and a gate that restarted its limit
    // with every answer would not run the click at 1120.
    for (; now < 1120; now += 7) {
        const int asked = guard.catchUps;
        // The count must rise before the check, or the test could pass just because the gate had
        // not yet looked at the new time.
        ASSERT_TRUE(WaitFor([&] { return guard.catchUps > asked; }));  // the gate looked again
        EXPECT_EQ(clicks, 0) << "at " << now;
    }
    now = 1120;
    EXPECT_TRUE(WaitFor([&] { return clicks == 1; }));

    button->Click();
    form.reset();  // the window goes while the click waits
    guard.wait = {};
    // The waiting entry leaves the queue without running, as its button is gone; the click count
    // stays at the one from before.
    EXPECT_TRUE(WaitFor([&] { return UserActions().WaitingCount() == 0; }));
    EXPECT_EQ(clicks, 1);
}

TEST(UserActions, ACloseThatWaitedClosesOnceItsWaitIsOverOnALineThatNeverFallsQuiet)
{
    ToldGuard guard;
    std::int64_t now = 1000;
    guard.UseClock(now);
    TForm form(nullptr);
    int closes = 0;
    form.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    form.Show();
    guard.wait = {5, 100};
    EXPECT_FALSE(form.close());
    now = 1100;
    // Nobody calls close() again. At 1100 the gate closes the window itself, though the guard
    // still answers that the line is busy, so the released close must not be sent back to wait.
    ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }));
    // OnClose runs once, for the close that goes through; the refused attempt did not call it.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(UserActions().WaitingCount(), 0);
}

// Typing held at the window, as a desktop delivers it: a Tab that waits moves the focus only in
// its turn, so what is typed after it goes to the next field.
TEST(UserActions, KeysAndClicksOfTheDesktopBehindAWaitingClickGoWhereTheyWouldHaveGone)
{
    ToldGuard guard;
    TForm form(nullptr);
    form.resize(300, 200);
    auto* first = new TEdit(&form);
    auto* second = new TEdit(&form);
    auto* third = new TEdit(&form);
    second->move(0, 40);
    third->move(0, 80);
    auto* button = new TButton(&form);
    button->move(150, 0);
    QString read;
    button->OnClick = [&](TObject*) { read = first->Text() + u'|' + second->Text() + u'|' + third->Text(); };
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Events are sent to the window and not to a widget, so Qt picks the target on delivery by
    // position or focus. Sent straight to a field, the keys would prove nothing about where they
    // go. The window must be exposed first.
    QWindow* window = form.windowHandle();
    guard.Hold();
    QTest::mouseClick(window, Qt::LeftButton, {}, button->geometry().center());
    QTest::mouseClick(window, Qt::LeftButton, {}, first->geometry().center());
    QTest::keyClick(window, Qt::Key_1);
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_2);
    QTest::mouseClick(window, Qt::LeftButton, {}, third->geometry().center());
    QTest::keyClick(window, Qt::Key_3);
    EXPECT_TRUE(button->hasFocus());  // nothing has moved since the click
    EXPECT_EQ(first->Text(), QString());
    // On release the held events replay in order: 1 goes to the first field, Tab moves on, 2 goes
    // to the second, the click moves to the third, and 3 goes there.
    ASSERT_TRUE(guard.LetGo());
    EXPECT_EQ(read, QStringLiteral("||"));  // the click read the fields as they stood
    EXPECT_EQ(first->Text(), QStringLiteral("1"));
    EXPECT_EQ(second->Text(), QStringLiteral("2"));
    EXPECT_EQ(third->Text(), QStringLiteral("3"));
    EXPECT_TRUE(third->hasFocus());
}

TEST(UserActions, ADialogThatAReleasedActionOpensRunsInTheOrdinaryLoopAndWhatCameLaterWaitsForIt)
{
    ToldGuard guard;
    TForm form(nullptr);
    auto* opens = new TButton(&form);
    auto* later = new TButton(&form);
    later->move(0, 40);
    std::vector<std::string> ran;
    opens->OnClick = [&](TObject*) {
        ran.push_back("dialog opens");
        QDialog dialog(&form);
        auto* ok = new TButton(&dialog);
        ok->OnClick = [&](TObject*) {
            ran.push_back("dialog's OK");
            dialog.accept();
        };
        // The zero timer fires once exec() is running its loop, inside the handler of the first
        // button. The OK click is thus queued and released while that handler has not yet
        // returned.
        QTimer::singleShot(0, &dialog, [&] {
            guard.Hold();  // the line is busy again: the dialog's own button waits for it
            ok->Click();
            guard.wait = {};
        });
        // Without this a gate that held the OK click for good would hang the test inside exec().
        // Five seconds is shorter than the eight allowed below, so the test fails with the order
        // it saw.
        QTimer::singleShot(5000, &dialog, &QDialog::reject);  // should the test fail
        dialog.exec();
        ran.push_back("dialog closed");
    };
    later->OnClick = [&](TObject*) { ran.push_back("later"); };
    form.Show();

    guard.Hold();
    opens->Click();
    QTest::mouseClick(later, Qt::LeftButton);
    EXPECT_EQ(UserActions().WaitingCount(), 3);  // the click, and the press and release behind it
    guard.wait = {};
    ASSERT_TRUE(WaitFor([&] { return ran.size() == 4; }, std::chrono::milliseconds(8000)));
    // The OK click was queued after the events for the later button and still runs ahead of them.
    // They wait until the first handler has returned, and that cannot happen before the dialog
    // closes.
    EXPECT_EQ(ran, (std::vector<std::string>{"dialog opens", "dialog's OK", "dialog closed", "later"}));
}

class FailingForm : public TForm {
public:
    // The throw comes after the TForm part is built, so C++ destroys that part again and no
    // finished form exists to hand to CreateForm's caller.
    explicit FailingForm(TObject* owner) : TForm(owner) { throw Exception(QStringLiteral("constructor fails")); }
};

TEST(ProgramMain, AFailingConstructorShowsOneBoxAndExitsWithZero)
{
    MessageCapture capture;
    FailingForm* form = nullptr;
    bool ran = false;
    const int code = ProgramMain([&] {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(form);
        ran = true;  // the message loop is never reached
        Application->Run();
    });
    // A start-up failure is reported by the box alone; the exit code stays zero. The form pointer
    // keeps its null and no main form is registered.
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, QStringLiteral("constructor fails."));
    EXPECT_EQ(capture.boxes[0].icon, TMsgIcon::Error);
}

TEST(ProgramMain, AnyOtherThrownObjectIsShownWithAnEmptyMessage)
{
    MessageCapture capture;
    EXPECT_EQ(ProgramMain([] { throw 7; }), 0);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, QString());
}

TEST(ProgramMain, AFailingCreateEventIsShownAndTheFormStillExists)
{
    MessageCapture capture;
    // Here the constructor succeeds and the create event fails. CreateForm shows the error itself
    // and returns, so the lines after it run and the form is already the main form. After
    // ProgramMain the pointer must not be followed.
    FailingCreate<TForm>* form = nullptr;
    const int code = ProgramMain([&] {
        Application->CreateForm(form);
        EXPECT_NE(form, nullptr);
        EXPECT_EQ(Application->MainForm(), form);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Application->MainForm(), nullptr);  // destroyed on the way out
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, QStringLiteral("create event fails."));
}

TEST(FramePlacement, TheWholeFrameStandsInTheMiddle)
{
    TFramePlacement placement;
    // 771 x 642 with a border of 1 and a title bar of 21: a frame of 773 x 664.
    EXPECT_EQ(placement.Place({512, 384}, {771, 642}, {1, 21, 1, 1}), QPoint(127, 73));
    // Place gives the corner of the inner window, not of the frame. Without a frame y is 384 - 321
    // = 63; with one it is 384 - 332 = 52 for the frame, plus 21 for the title bar, 73.
    EXPECT_EQ(placement.Place({512, 384}, {771, 642}, {}), QPoint(127, 63));
    EXPECT_EQ(placement.Place({540, 412}, {10, 10}, {}), QPoint(535, 407));
}

// What the window manager does after the window was first put, ask by ask, and the step each
// ask calls for.
struct SettleAsk {
    // First is where the window was put at the start, Last where the latest move sent it, and
    // Elsewhere a spot that neither of them gave.
    enum Where { First, Last, Elsewhere } where;
    bool framed;  // the extents known
    TFramePlacement::Step step;
    // How many asks in a row get the same answer.
    int times = 1;
};

struct SettleCase {
    const char* name;
    std::vector<SettleAsk> asks;
};

TEST(FramePlacement, WaitsForTheFrameMovesForItOnceAndLeavesAWindowSomeoneMoved)
{
    using Step = TFramePlacement::Step;
    // The cases are built from the class's own limits. With the frame known, the kStill-th ask at
    // the right place gives Done. After a move, the kOff-th ask still at the old place gives
    // another Move, up to three in all.
    constexpr int kStill = TFramePlacement::kStillAsks;
    constexpr int kOff = TFramePlacement::kOffAsks;
    const QMargins frame(1, 21, 1, 1);
    const SettleCase cases[] = {
        {"framed late, moved once, settled",
         {{SettleAsk::First, false, Step::Wait, 3},
          {SettleAsk::First, true, Step::Move},
          // the move's answer comes late: the place before it is still ours
          {SettleAsk::First, true, Step::Wait, kOff - 1},
          {SettleAsk::Last, true, Step::Wait, kStill - 1},
          {SettleAsk::Last, true, Step::Done}}},
        {"framed from the start",
         {{SettleAsk::Last, true, Step::Wait, kStill - 1}, {SettleAsk::Last, true, Step::Done}}},
        {"no window manager: nothing to settle, never moved", {{SettleAsk::Last, false, Step::Wait, 50}}},
        {"moved by the user before the frame came",
         {{SettleAsk::First, false, Step::Wait}, {SettleAsk::Elsewhere, false, Step::Done}}},
        {"moved by the user after the move",
         {{SettleAsk::First, true, Step::Move}, {SettleAsk::Elsewhere, true, Step::Done}}},
        {"a lost move is asked again, twice at most",
         {{SettleAsk::First, true, Step::Move},
          {SettleAsk::First, true, Step::Wait, kOff - 1},
          {SettleAsk::First, true, Step::Move},
          {SettleAsk::First, true, Step::Wait, kOff - 1},
          {SettleAsk::First, true, Step::Move},
          {SettleAsk::First, true, Step::Wait, 3 * kOff}}},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFramePlacement placement;
        const QPoint centre(512, 384);
        const QSize size(771, 642);
        // A window that starts at its last place with a known frame was placed with that frame
        // from the outset, so it needs no move, just the still asks.
        const bool framedFirst = c.asks.front().where == SettleAsk::Last && c.asks.front().framed;
        const QPoint first = placement.Place(centre, size, framedFirst ? frame : QMargins());
        QPoint last = first;
        int ask = 0;
        for (const SettleAsk& a : c.asks) {
            for (int i = 0; i < a.times; ++i, ++ask) {
                const QPoint at = a.where == SettleAsk::First  ? first
                                  : a.where == SettleAsk::Last ? last
                                                               : QPoint(40, 40);
                // An empty optional stands for extents not yet known, which differs from a known
                // frame of zero width.
                const Step step = placement.Next(at, a.framed ? std::optional<QMargins>(frame) : std::nullopt);
                // A wrong step ends the test, since the placement keeps state between asks and the
                // following answers would be off as well.
                ASSERT_EQ(int(step), int(a.step)) << "ask " << ask;
                if (step == Step::Move) {
                    EXPECT_EQ(placement.Extents(), frame);
                    // Next merely asks for the move; the caller works out the new place from the
                    // extents it has learned. Here y goes from 63 to 73.
                    last = placement.Place(centre, size, placement.Extents());
                    EXPECT_EQ(last, QPoint(127, 73));
                }
            }
        }
    }
}

// A window of 1002 x 782 with its frame, 500 x 400 at the least, beside a main window of 773 x 664.
TEST(PlaceBeside, RightElseBelowElseLeftElseShrunkElseTheSideWithMostRoom)
{
    const QSize size(1002, 782), minimum(500, 400), main(773, 664);
    // Right fits while 773 + 1002 = 1775 is within the screen. At 1280 wide the 507 left over
    // still exceeds the minimum of 500, so the window shrinks. With the main window at 253, the
    // right has 254 and the left 253, both too narrow, so it keeps its size and ends at the right
    // edge: 1280 - 1002 = 278.
    const struct {
        const char* name;
        QRect screen;
        QPoint mainAt;
        QRect place;
    } cases[] = {
        {"right of it", {0, 0, 1920, 1080}, {0, 0}, {773, 0, 1002, 782}},
        {"right, as high as the screen lets it", {0, 0, 1920, 1080}, {0, 400}, {773, 298, 1002, 782}},
        {"below it", {0, 0, 1280, 1600}, {0, 0}, {0, 664, 1002, 782}},
        {"left of it", {0, 0, 1920, 1080}, {1147, 100}, {145, 100, 1002, 782}},
        {"above it", {0, 0, 1280, 1600}, {0, 900}, {0, 118, 1002, 782}},
        {"a screen that starts elsewhere", {1920, 24, 1920, 1056}, {1920, 24}, {2693, 24, 1002, 782}},
        {"shrunk to the room right of it", {0, 0, 1280, 1024}, {0, 0}, {773, 0, 507, 782}},
        {"over part of it, on the side with most room", {0, 0, 1280, 1024}, {253, 180}, {278, 180, 1002, 782}},
        {"shrunk to the room right of a main window centred at 1920 x 1080",
         {0, 0, 1920, 1080},
         {573, 208},
         {1346, 208, 574, 782}},
        {"cut to a screen smaller than it", {0, 0, 800, 600}, {0, 0}, {0, 0, 800, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect place = PlaceBeside(QRect(c.mainAt, main), size, minimum, c.screen);
        EXPECT_EQ(place, c.place);
        // Whatever side is chosen, the result lies wholly on the screen, even where it has to
        // cover the main window.
        EXPECT_TRUE(c.screen.contains(place));
    }
}

TEST(MemoLines, EachAddIsOneEntryEvenWhenEmptyOrLong)
{
    TMemo memo(nullptr);
    EXPECT_EQ(memo.Lines.Count(), 0);
    memo.Lines.Add(QStringLiteral("01 03 00 00 00 01 84 0A "));
    memo.Lines.Add(QString());
    // 255 groups of three characters make 765, and the entry must come back as one line, not split
    // where the memo wraps it.
    const QString longLine = QStringLiteral("FF ").repeated(255);
    memo.Lines.Add(longLine);
    ASSERT_EQ(memo.Lines.Count(), 3);
    EXPECT_EQ(memo.Lines[0], QStringLiteral("01 03 00 00 00 01 84 0A "));
    EXPECT_EQ(memo.Lines[1], QString());
    EXPECT_EQ(memo.Lines[2], longLine);
    EXPECT_EQ(memo.Lines[2].size(), 765);
    // Valid indexes end at Count() - 1; the index equal to the count throws.
    EXPECT_THROW(memo.Lines[3], Exception);
    memo.Lines.Clear();
    EXPECT_EQ(memo.Lines.Count(), 0);
    memo.Lines.Clear();
    EXPECT_EQ(memo.Lines.Count(), 0);
}

TEST(MemoLines, TextTypedByTheUserIsKeptAndCounted)
{
    TMemo memo(nullptr);
    memo.show();
    memo.setFocus();
    TypeText(&memo, QStringLiteral("note 备注"));
    EXPECT_EQ(memo.Lines.Count(), 1);
    // An added line starts a new entry after typed text that has no line break of its own, and is
    // not joined to it.
    memo.Lines.Add(QStringLiteral("AB "));
    ASSERT_EQ(memo.Lines.Count(), 2);
    EXPECT_EQ(memo.Lines[0], QStringLiteral("note 备注"));
    EXPECT_EQ(memo.Lines[1], QStringLiteral("AB "));
}

}  // namespace
