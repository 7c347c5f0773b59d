// The main window: every control of the inventory, the window's own properties, the tab
// order and the two clear buttons.
#include "support/env_var.h"
#include "support/window_fixture.h"
#include "vcl/Graphics.h"

#include <QAccessible>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

enum class Kind { GroupBox, Label, Button, Edit, Memo };

struct Row {
    const char* name;
    QWidget* widget;
    Kind kind;
    const char16_t* caption;
    const char* parent;
    QRect geometry;
    bool rightAligned;
};

std::vector<Row> Inventory(TForm1* f)
{
#define M(x) #x, f->x
    const Kind G = Kind::GroupBox, L = Kind::Label, B = Kind::Button, E = Kind::Edit, T = Kind::Memo;
    const bool R = true, _ = false;
    const char* W = "Form1";
    return {
        {M(GroupBox1), G, u"串口设置", W, {8, 8, 313, 78}, _},
        // Its design text "------" is replaced by the port status while the window is built,
        // and the label sizes itself to that text.
        {M(LabelPort), L, u"当前串口:COM1 波特率: 115200", "GroupBox1", {11, 53, 24, 13}, _},
        {M(Button1), B, u"设置串口", "GroupBox1", {11, 16, 86, 31}, _},
        {M(Button4), B, u"打开串口", "GroupBox1", {120, 17, 75, 30}, _},
        {M(Button6), B, u"关闭串口", "GroupBox1", {214, 17, 80, 29}, _},
        {M(ButtonClrSendData), B, u"清空数据", W, {307, 412, 70, 26}, _},
        {M(ButtonClrReceiveData), B, u"清空数据", W, {691, 412, 70, 26}, _},
        {M(GroupBox2), G, u"03H指令（读保持寄存器）", W, {8, 305, 313, 99}, _},
        {M(Label1), L, u"485地址", "GroupBox2", {18, 21, 42, 13}, _},
        {M(Label2), L, u"寄存器地址", "GroupBox2", {82, 21, 60, 13}, _},
        {M(Label3), L, u"寄存器个数", "GroupBox2", {159, 21, 60, 13}, _},
        {M(Label10), L, u"寄存器值", "GroupBox2", {18, 69, 48, 13}, _},
        {M(Edit03_485Addr), E, u"", "GroupBox2", {18, 40, 42, 21}, R},
        {M(Edit03_RegAddr), E, u"", "GroupBox2", {82, 40, 53, 21}, R},
        {M(Edit03_RegNum), E, u"", "GroupBox2", {159, 40, 54, 21}, R},
        {M(ButtonSend_03), B, u"读取", "GroupBox2", {236, 24, 58, 29}, _},
        {M(Edit03_RegValue), E, u"", "GroupBox2", {82, 67, 212, 21}, _},
        {M(GroupBox3), G, u"06H指令（写单个保持寄存器）", W, {341, 190, 313, 70}, _},
        {M(Label4), L, u"485地址", "GroupBox3", {18, 21, 42, 13}, _},
        {M(Label5), L, u"寄存器地址", "GroupBox3", {82, 21, 60, 13}, _},
        {M(Label7), L, u"寄存器值", "GroupBox3", {158, 21, 48, 13}, _},
        {M(Edit06_485Addr), E, u"", "GroupBox3", {18, 40, 42, 21}, R},
        {M(Edit06_RegAddr), E, u"", "GroupBox3", {82, 40, 53, 21}, R},
        {M(Edit06_RegValue), E, u"", "GroupBox3", {160, 40, 54, 21}, R},
        {M(ButtonSend_06), B, u"发送", "GroupBox3", {236, 24, 58, 29}, _},
        {M(GroupBox4), G, u"10H指令（写多个保持寄存器）", W, {341, 266, 422, 75}, _},
        {M(Label8), L, u"485地址", "GroupBox4", {18, 21, 42, 13}, _},
        {M(Label9), L, u"寄存器地址", "GroupBox4", {82, 21, 60, 13}, _},
        {M(Label11), L, u"寄存器值", "GroupBox4", {160, 21, 48, 13}, _},
        {M(Edit10_485Addr), E, u"", "GroupBox4", {18, 40, 42, 21}, R},
        {M(Edit10_RegAddr), E, u"", "GroupBox4", {82, 40, 53, 21}, R},
        {M(Edit10_RegValue), E, u"", "GroupBox4", {160, 40, 188, 21}, R},
        {M(ButtonSend_10), B, u"发送", "GroupBox4", {354, 30, 58, 29}, _},
        {M(GroupBox5), G, u"任意指令", W, {343, 347, 420, 57}, _},
        {M(EditSend), E, u"", "GroupBox5", {17, 24, 256, 21}, _},
        {M(ButtonSend), B, u"发送", "GroupBox5", {285, 22, 42, 24}, _},
        {M(ButtonSendWithCRC), B, u"带CRC发送", "GroupBox5", {337, 22, 70, 24}, _},
        {M(GroupBox6), G, u"01H指令（读线圈寄存器）", W, {8, 95, 313, 97}, _},
        {M(Label12), L, u"485地址", "GroupBox6", {18, 21, 42, 13}, _},
        {M(Label13), L, u"寄存器地址", "GroupBox6", {82, 21, 60, 13}, _},
        {M(Label14), L, u"寄存器个数", "GroupBox6", {159, 21, 60, 13}, _},
        {M(Label15), L, u"寄存器值", "GroupBox6", {18, 67, 48, 13}, _},
        {M(Edit01_485Addr), E, u"", "GroupBox6", {18, 40, 42, 21}, R},
        {M(Edit01_RegAddr), E, u"", "GroupBox6", {82, 40, 53, 21}, R},
        {M(Edit01_RegNum), E, u"", "GroupBox6", {159, 40, 54, 21}, R},
        {M(Edit01_RegValue), E, u"", "GroupBox6", {82, 67, 212, 21}, _},
        {M(ButtonSend_01), B, u"读取", "GroupBox6", {236, 24, 58, 29}, _},
        {M(GroupBox7), G, u"02H指令（读离散输入寄存器）", W, {8, 201, 313, 98}, _},
        {M(Label16), L, u"485地址", "GroupBox7", {18, 21, 42, 13}, _},
        {M(Label17), L, u"寄存器地址", "GroupBox7", {82, 21, 60, 13}, _},
        {M(Label18), L, u"寄存器个数", "GroupBox7", {159, 21, 60, 13}, _},
        {M(Label19), L, u"寄存器值", "GroupBox7", {18, 67, 48, 13}, _},
        {M(Edit02_485Addr), E, u"", "GroupBox7", {18, 40, 42, 21}, R},
        {M(Edit02_RegAddr), E, u"", "GroupBox7", {82, 40, 53, 21}, R},
        {M(Edit02_RegNum), E, u"", "GroupBox7", {159, 40, 54, 21}, R},
        {M(ButtonSend_02), B, u"读取", "GroupBox7", {236, 24, 58, 29}, _},
        {M(Edit02_RegValue), E, u"", "GroupBox7", {82, 67, 212, 21}, _},
        {M(GroupBox8), G, u"04H指令（读输入寄存器）", W, {342, 8, 312, 97}, _},
        {M(Label20), L, u"485地址", "GroupBox8", {18, 21, 42, 13}, _},
        {M(Label21), L, u"寄存器地址", "GroupBox8", {82, 21, 60, 13}, _},
        {M(Label22), L, u"寄存器个数", "GroupBox8", {159, 21, 60, 13}, _},
        {M(Label23), L, u"寄存器值", "GroupBox8", {18, 67, 48, 13}, _},
        {M(Edit04_485Addr), E, u"", "GroupBox8", {18, 40, 42, 21}, R},
        {M(Edit04_RegAddr), E, u"", "GroupBox8", {82, 40, 53, 21}, R},
        {M(Edit04_RegNum), E, u"", "GroupBox8", {159, 40, 54, 21}, R},
        {M(Edit04_RegValue), E, u"", "GroupBox8", {82, 67, 207, 21}, _},
        {M(ButtonSend_04), B, u"读取", "GroupBox8", {233, 21, 58, 29}, _},
        {M(GroupBox9), G, u"05H指令（写单个线圈寄存器）", W, {342, 111, 312, 73}, _},
        {M(Label24), L, u"485地址", "GroupBox9", {11, 21, 42, 13}, _},
        {M(Label25), L, u"寄存器地址", "GroupBox9", {82, 21, 60, 13}, _},
        {M(Label26), L, u"寄存器值", "GroupBox9", {159, 21, 48, 13}, _},
        {M(Edit05_485Addr), E, u"", "GroupBox9", {18, 40, 42, 21}, R},
        {M(Edit05_RegAddr), E, u"", "GroupBox9", {82, 40, 53, 21}, R},
        {M(Edit05_RegValue), E, u"", "GroupBox9", {159, 40, 54, 21}, R},
        {M(ButtonSend_05), B, u"发送", "GroupBox9", {233, 24, 58, 29}, _},
        {M(MemoSend), T, u"", W, {8, 444, 369, 170}, _},
        {M(MemoReceive), T, u"", W, {392, 444, 369, 170}, _},
        {M(Label6), L, u"发送缓冲区", W, {8, 425, 60, 13}, _},
        {M(Label28), L, u"接收缓冲区", W, {392, 425, 60, 13}, _},
        {M(Label32), L, u"Modbus RTU 从站测试工具", W, {8, 623, 276, 12}, _},
        {M(Label27), L, u"V1.0", W, {739, 622, 24, 12}, _},
    };
#undef M
}

QString CaptionOf(QWidget* w, Kind kind)
{
    switch (kind) {
    case Kind::GroupBox: return static_cast<TGroupBox*>(w)->Caption();
    case Kind::Label: return static_cast<TLabel*>(w)->Caption();
    case Kind::Button: return static_cast<TButton*>(w)->Caption();
    case Kind::Edit: return static_cast<TEdit*>(w)->Text();
    case Kind::Memo: return static_cast<TMemo*>(w)->toPlainText();
    }
    return {};
}

bool IsKind(QWidget* w, Kind kind)
{
    switch (kind) {
    case Kind::GroupBox: return dynamic_cast<TGroupBox*>(w) != nullptr;
    case Kind::Label: return dynamic_cast<TLabel*>(w) != nullptr;
    case Kind::Button: return dynamic_cast<TButton*>(w) != nullptr;
    case Kind::Edit: return dynamic_cast<TEdit*>(w) != nullptr;
    case Kind::Memo: return dynamic_cast<TMemo*>(w) != nullptr;
    }
    return false;
}

TEST_F(WindowTest, EveryControlOfTheInventoryStandsWhereItBelongs)
{
    const std::vector<Row> rows = Inventory(Form1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.widget, nullptr);
        EXPECT_EQ(r.widget->objectName(), QLatin1String(r.name));
        EXPECT_TRUE(IsKind(r.widget, r.kind));
        EXPECT_EQ(CaptionOf(r.widget, r.kind), QString::fromUtf16(r.caption));
        const QWidget* parent = r.widget->parentWidget();
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent == Form1 ? QStringLiteral("Form1") : parent->objectName(), QLatin1String(r.parent));
        if (r.widget == Form1->LabelPort)
            EXPECT_EQ(r.widget->pos(), r.geometry.topLeft());
        else
            EXPECT_EQ(r.widget->geometry(), r.geometry);
        EXPECT_EQ(r.widget->isEnabled(), r.widget != Form1->Button6);
        if (r.kind == Kind::Button) {
            EXPECT_EQ(r.widget->cursor().shape(), Qt::PointingHandCursor);
        }
        if (r.kind == Kind::Edit) {
            auto* edit = static_cast<TEdit*>(r.widget);
            EXPECT_EQ(bool(edit->alignment() & Qt::AlignRight), r.rightAligned);
            EXPECT_FALSE(edit->isReadOnly());
        }
        if (r.kind == Kind::Memo) {
            auto* memo = static_cast<TMemo*>(r.widget);
            EXPECT_FALSE(memo->isReadOnly());
            EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            EXPECT_NE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        }
    }
    // Nothing more than the inventory: no stray widget of ours.
    int ours = 0;
    for (QObject* o : Form1->findChildren<QObject*>())
        if (dynamic_cast<TObject*>(o) && dynamic_cast<QWidget*>(o)) ++ours;
    EXPECT_EQ(ours, int(rows.size()));
}

TEST_F(WindowTest, TheWindowIsAFixedDialogWithItsCaptionFontAndColour)
{
    EXPECT_EQ(Form1->Caption(), QStringLiteral("VEZIZOreza"));
    EXPECT_EQ(Form1->size(), QSize(771, 642));
    EXPECT_EQ(Form1->minimumSize(), QSize(771, 642));
    EXPECT_EQ(Form1->maximumSize(), QSize(771, 642));
    const Qt::WindowFlags flags = Form1->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(Form1->isWindow());

    EXPECT_EQ(Form1->palette().color(QPalette::Window), Form1->palette().color(QPalette::Button));
    EXPECT_EQ(Form1->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(Form1->font().pixelSize(), 11);
    EXPECT_EQ(Form1->Edit03_485Addr->font().pixelSize(), 11);  // inherited by the controls
    // The footer's "宋体" is one of the faces that stand for it here, the same for both labels.
    const QList<QStringList> song = FacesFor(QStringLiteral("宋体"));
    EXPECT_TRUE(song.contains(Form1->Label32->font().families()))
        << Form1->Label32->font().families().join(u',').toStdString();
    for (TLabel* footer : {Form1->Label32, Form1->Label27}) {
        EXPECT_EQ(footer->font().families(), Form1->Label32->font().families());
        EXPECT_EQ(footer->font().pixelSize(), 12);
    }

    // No settings file yet: port 1 at index 12 (the design-time COM7 shows only for a stored
    // port number of 0 or less).
    EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 1);
    EXPECT_EQ(Form1->ZuCommDevice1->PortName(), QStringLiteral("COM1"));
    EXPECT_EQ(Form1->ZuCommDevice1->Baud(), br115200);
    EXPECT_FALSE(Form1->ZuCommDevice1->Active());
    EXPECT_EQ(Form1->Timer1->Interval(), 100);
    EXPECT_TRUE(Form1->Timer1->Enabled());
}

// Choosing the faces draws every text in each face it tries: the choice is kept for the next
// start of the same window on the same font files, and nothing else is taken for it.
TEST_F(WindowTest, TheChoiceOfFacesIsKeptForTheNextStartAndNothingElseIsTakenForIt)
{
    const QString kept = folder_.filePath(QStringLiteral("cache/vezizoreza/faces"));
    ASSERT_TRUE(QFile::exists(kept));  // the first start chose, and kept it
    const QByteArray first = FileContent(kept);
    const QStringList tahoma = Form1->font().families(), song = Form1->Label32->font().families();
    const QByteArray songLine = ("\n宋体\t" + song.join(u'\t')).toUtf8();
    EXPECT_TRUE(first.startsWith("vezizoreza faces 1\nkey ")) << first.toStdString();
    EXPECT_TRUE(first.contains(("\nTahoma\t" + tahoma.join(u'\t') + u'\n').toUtf8())) << first.toStdString();
    ASSERT_TRUE(first.contains(songLine + '\n')) << first.toStdString();
    Restart();
    EXPECT_EQ(FileContent(kept), first);
    EXPECT_EQ(Form1->font().families(), tahoma);

    // Read, not chosen again: another face that may stand for 宋体, put in its place, is taken.
    const QList<QStringList> offered = FacesFor(QStringLiteral("宋体"));
    ASSERT_GE(offered.size(), 2);
    const QStringList other = offered[offered.indexOf(song) == 0 ? 1 : 0];
    QByteArray edited = first;
    PutFile(kept, edited.replace(songLine, ("\n宋体\t" + other.join(u'\t')).toUtf8()));
    Restart();
    EXPECT_EQ(Form1->Label32->font().families(), other);
    // The same program in another folder (a copy, a demo folder) is the same build: still read.
    const QByteArray kept2 = FileContent(kept);
    hooks_->executablePath = folder_.filePath(QStringLiteral("elsewhere/vezizoreza"));
    Restart();
    EXPECT_EQ(Form1->Label32->font().families(), other);
    EXPECT_EQ(FileContent(kept), kept2);

    // What is no choice of this window on these fonts is chosen again, and kept anew.
    const QByteArray path = QFile::encodeName(kept);
    const struct {
        const char* what;
        std::function<void()> put;
    } strange[] = {
        {"another key",
         [&] {
             QByteArray b = first;
             PutFile(kept, b.replace("\nkey ", "\nkey 0"));
         }},
        {"a face that nobody offers",
         [&] {
             QByteArray b = first;
             PutFile(kept, b.replace(songLine, "\n宋体\tComic Sans MS"));
         }},
        {"a file too big to be one", [&] { PutFile(kept, first + QByteArray(100000, '#')); }},
        {"a FIFO",
         [&] {
             QFile::remove(kept);
             ASSERT_EQ(mkfifo(path.constData(), 0600), 0);
         }},
    };
    for (const auto& c : strange) {
        SCOPED_TRACE(c.what);
        c.put();
        Restart();
        EXPECT_EQ(Form1->font().families(), tahoma);
        EXPECT_EQ(Form1->Label32->font().families(), song);
        EXPECT_EQ(FileContent(kept), first);
    }

    // The bench's switch: the first face each family is offered, unfitted, and nothing kept.
    QFile::remove(kept);
    SetFaceFitting(false);
    Restart();
    SetFaceFitting(true);
    EXPECT_EQ(Form1->Label32->font().families(), offered.first());
    EXPECT_EQ(Form1->font().families(), FacesFor(QStringLiteral("Tahoma")).first());
    EXPECT_FALSE(QFile::exists(kept));
}

TEST_F(WindowTest, FontsResolveToInstalledFacesThatDrawChineseText)
{
    const QFontInfo tahoma(Form1->font());
    EXPECT_EQ(tahoma.family(), QStringLiteral("Tahoma")) << "fonts-wine's Tahoma was not loaded";
    const QFontMetrics song(Form1->Label32->font());
    for (QChar c : QStringLiteral("发送缓冲区寄存器（）"))
        EXPECT_TRUE(song.inFontUcs4(c.unicode()) || QFontMetrics(Form1->font()).inFontUcs4(c.unicode()));
    EXPECT_LE(QFontMetrics(Form1->Label32->font()).horizontalAdvance(Form1->Label32->Caption()),
              Form1->Label32->width());
}

TEST_F(WindowTest, FirstShowCentresTheWindowOnTheDesktop)
{
    Form1->Show();
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = Form1->frameGeometry();
    ASSERT_GT(frame.height(), Form1->height());  // the platform frames the window, as a desktop does
    // The whole window, frame included: its middle is the desktop's, to the pixel.
    EXPECT_LE((frame.center() - desk.center()).manhattanLength(), 1)
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(Form1->size(), QSize(771, 642));
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_TRUE(Form1->Button4->isEnabled());
    EXPECT_FALSE(Form1->Button6->isEnabled());
}

// A second copy of the program opens its window a step down and right of the first, not on it:
// each open window holds a mark locked in the user's runtime folder, with its slot.
TEST(Cascade, ASecondWindowStandsAStepBesideTheFirst)
{
    QTemporaryDir run;
    const EnvVar runtime("XDG_RUNTIME_DIR", run.path().toUtf8().constData());
    const QString folder = run.filePath(QStringLiteral("vezizoreza"));
    const QString mine = folder + QStringLiteral("/window.%1").arg(getpid());
    QPoint alone;
    {
        TForm first(nullptr);
        first.SetFixedClientSize(300, 200);
        first.Show();
        alone = first.pos();
        EXPECT_EQ(FileContent(mine), QByteArray("0\n"));
    }
    EXPECT_FALSE(QFile::exists(mine));  // it goes with the window

    // Other copies: two that run, in slots 0 and 2, each holding its mark; one that is gone,
    // whose number another process has now; and what is not a mark at all.
    std::vector<int> held;
    const auto running = [&](const QString& name, const QByteArray& slot) {
        PutFile(folder + u'/' + name, slot);
        const int fd = open(QFile::encodeName(folder + u'/' + name).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    };
    running(QStringLiteral("window.1000001"), "0\n");
    running(QStringLiteral("window.1000002"), "2\n");
    const QString gone = folder + QStringLiteral("/window.1");  // init lives, but holds no mark
    PutFile(gone, "1\n");
    for (const char* name : {"window.x1", "notes"}) PutFile(folder + u'/' + QLatin1String(name), "");
    {
        TForm second(nullptr);
        second.SetFixedClientSize(300, 200);
        second.Show();
        EXPECT_EQ(second.pos(), alone + QPoint(28, 28));  // the lowest slot free: 1
        EXPECT_EQ(FileContent(mine), QByteArray("1\n"));
    }
    EXPECT_FALSE(QFile::exists(gone));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/window.1000001")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/window.x1")));  // not ours to touch
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/notes")));
    for (const int fd : held) close(fd);

    // A folder that is not the user's own private one is not used.
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
    TForm third(nullptr);
    third.SetFixedClientSize(300, 200);
    third.Show();
    EXPECT_EQ(third.pos(), alone);
    EXPECT_FALSE(QFile::exists(mine));
}

TEST_F(WindowTest, TabMovesThroughTheControlsInRowOrder)
{
    // clang-format off
    const std::vector<QWidget*> expected = {
        Form1->Button1, Form1->Button4, Form1->ButtonClrSendData,
        Form1->Edit03_485Addr, Form1->Edit03_RegAddr, Form1->Edit03_RegNum, Form1->ButtonSend_03,
        Form1->Edit03_RegValue,
        Form1->Edit06_485Addr, Form1->Edit06_RegAddr, Form1->Edit06_RegValue, Form1->ButtonSend_06,
        Form1->Edit10_485Addr, Form1->Edit10_RegAddr, Form1->Edit10_RegValue, Form1->ButtonSend_10,
        Form1->EditSend, Form1->ButtonSend, Form1->ButtonSendWithCRC,
        Form1->Edit01_485Addr, Form1->Edit01_RegAddr, Form1->Edit01_RegNum, Form1->Edit01_RegValue,
        Form1->ButtonSend_01,
        Form1->Edit02_485Addr, Form1->Edit02_RegAddr, Form1->Edit02_RegNum, Form1->ButtonSend_02,
        Form1->Edit02_RegValue,
        Form1->Edit04_485Addr, Form1->Edit04_RegAddr, Form1->Edit04_RegNum, Form1->Edit04_RegValue,
        Form1->ButtonSend_04,
        Form1->Edit05_485Addr, Form1->Edit05_RegAddr, Form1->Edit05_RegValue, Form1->ButtonSend_05,
        Form1->MemoSend, Form1->MemoReceive,
    };  // Button6 is disabled; ButtonClrReceiveData is no tab stop
    // clang-format on
    Form1->Show();
    QApplication::setActiveWindow(Form1);
    Form1->Button1->setFocus();
    auto names = [](const std::vector<QWidget*>& ws) {
        QStringList n;
        for (QWidget* w : ws) n << (w ? w->objectName() : QStringLiteral("(none)"));
        return n.join(u' ').toStdString();
    };
    std::vector<QWidget*> seen;
    for (size_t i = 0; i <= expected.size(); ++i) {
        seen.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    std::vector<QWidget*> round = expected;
    round.push_back(Form1->Button1);  // and round again
    EXPECT_EQ(names(seen), names(round));
    EXPECT_FALSE(Form1->ButtonClrReceiveData->focusPolicy() & Qt::TabFocus);
}

TEST_F(WindowTest, EnterAndSpacePressTheFocusedButtonAndEnterInAnEditDoesNothing)
{
    Form1->Show();
    QApplication::setActiveWindow(Form1);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } presses[] = {
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}};
    for (const auto& p : presses) {
        Form1->MemoSend->Lines.Add(QStringLiteral("AA "));
        Form1->ButtonClrSendData->setFocus();
        QTest::keyClick(Form1->ButtonClrSendData, p.key, p.modifiers);
        EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0) << p.key;
    }
    Form1->MemoSend->Lines.Add(QStringLiteral("AA "));
    Form1->EditSend->setFocus();
    QTest::keyClick(Form1->EditSend, Qt::Key_Return);  // the window has no default button
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 1);
    EXPECT_EQ(QApplication::focusWidget(), Form1->EditSend);
}

TEST_F(WindowTest, TheContextMenusOfEditsAndLogsFollowTheLocale)
{
    const struct {
        const char* locale;
        bool translated;
        const char16_t* copy;
    } cases[] = {
        {"zh_CN", true, u"复制(&C)"},
        {"zh_TW", true, u"複製(&C)"},
        {"C", false, u"&Copy"},
        {"zh_HK", false, u"&Copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(UseQtTranslations(QString::fromLatin1(c.locale)), c.translated);
        const std::unique_ptr<QMenu> edit(Form1->EditSend->createStandardContextMenu());
        const std::unique_ptr<QMenu> log(Form1->MemoReceive->createStandardContextMenu());
        for (QMenu* menu : {edit.get(), log.get()}) {
            QStringList texts;
            for (QAction* a : menu->actions()) texts << a->text().section(u'\t', 0, 0);  // without the shortcut
            EXPECT_TRUE(texts.contains(QString::fromUtf16(c.copy))) << texts.join(u'|').toStdString();
        }
    }
    UseQtTranslations(QString());
}

// One row of the table that the bus test reads too: a control as assistive tools see it.
struct A11yRow {
    QString control, role, name, description, group, labelledBy;
};

std::vector<A11yRow> A11yTable()
{
    std::vector<A11yRow> rows;
    QFile table(QStringLiteral(A11Y_TABLE));
    if (!table.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << A11Y_TABLE;
        return rows;
    }
    bool heading = true;
    for (const QByteArray& line : table.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QStringList cells = QString::fromUtf8(line).split(u'\t');
        if (cells.size() != 6) {
            ADD_FAILURE() << "a row of " << cells.size() << " cells: " << line.toStdString();
            continue;
        }
        if (std::exchange(heading, false)) continue;
        rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
    }
    return rows;
}

// The AT-SPI role names of the table, as Qt's roles.
QAccessible::Role RoleNamed(const QString& name)
{
    static const std::map<QString, QAccessible::Role> roles = {
        {QStringLiteral("frame"), QAccessible::Window},         {QStringLiteral("panel"), QAccessible::Grouping},
        {QStringLiteral("status bar"), QAccessible::StatusBar}, {QStringLiteral("push button"), QAccessible::Button},
        {QStringLiteral("text"), QAccessible::EditableText},    {QStringLiteral("label"), QAccessible::StaticText},
    };
    const auto it = roles.find(name);
    return it == roles.end() ? QAccessible::NoRole : it->second;
}

TEST_F(WindowTest, AssistiveToolsSeeEveryControlAsTheTableHasIt)
{
    const std::vector<A11yRow> rows = A11yTable();
    ASSERT_FALSE(rows.empty());
    std::set<QString> inTable, told;
    for (const A11yRow& row : rows) {
        SCOPED_TRACE(row.control.toStdString());
        EXPECT_TRUE(inTable.insert(row.control).second) << "two rows";
        QWidget* w = row.control == QLatin1String("Form1") ? Form1 : Form1->findChild<QWidget*>(row.control);
        ASSERT_NE(w, nullptr) << "no such control";
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_NE(RoleNamed(row.role), QAccessible::NoRole)
            << "a role the table does not know: " << row.role.toStdString();
        EXPECT_EQ(a->role(), RoleNamed(row.role));
        EXPECT_EQ(a->text(QAccessible::Name), row.name);
        EXPECT_EQ(a->text(QAccessible::Description), row.description);
        const auto* box = qobject_cast<QGroupBox*>(w->parentWidget());
        EXPECT_EQ(box ? box->title() : QString(), row.group);
        // What names it: its label, and its group box as well, as Qt has it.
        QStringList labels;
        for (const auto& relation : a->relations(QAccessible::Label)) labels << relation.first->text(QAccessible::Name);
        labels.sort();
        EXPECT_EQ(labels.join(u';'), row.labelledBy);
        EXPECT_TRUE(told.insert(row.role + u'|' + row.name + u'|' + row.description + u'|' + row.group).second)
            << "told apart from no other";
    }
    // A row for every control of the window, and none for another.
    std::set<QString> controls{QStringLiteral("Form1")};
    for (const QWidget* w : Form1->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            controls.insert(w->objectName());
    EXPECT_EQ(inTable, controls);
    // Nothing of it shows: the captions are those of the inventory.
    EXPECT_EQ(Form1->ButtonClrSendData->Caption(), QStringLiteral("清空数据"));
    EXPECT_EQ(Form1->ButtonClrReceiveData->Caption(), QStringLiteral("清空数据"));
    EXPECT_EQ(Form1->Label1->text(), QStringLiteral("485地址"));
}

TEST_F(WindowTest, EachClearButtonEmptiesItsOwnLogOnly)
{
    Form1->Show();
    QTest::mouseClick(Form1->ButtonClrSendData, Qt::LeftButton);  // empty already: nothing happens
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);

    Form1->MemoSend->Lines.Add(QStringLiteral("01 03 00 00 00 01 84 0A "));
    Form1->MemoSend->Lines.Add(QString());
    Form1->MemoReceive->Lines.Add(QStringLiteral("01 03 02 00 07 F9 86 "));

    QTest::mouseClick(Form1->ButtonClrSendData, Qt::LeftButton);
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
    ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
    EXPECT_EQ(Form1->MemoReceive->Lines[0], QStringLiteral("01 03 02 00 07 F9 86 "));

    Form1->MemoSend->Lines.Add(QStringLiteral("AA "));
    QTest::mouseClick(Form1->ButtonClrReceiveData, Qt::LeftButton);
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 0);
    ASSERT_EQ(Form1->MemoSend->Lines.Count(), 1);
    EXPECT_EQ(Form1->MemoSend->Lines[0], QStringLiteral("AA "));
}

TEST_F(WindowTest, AnyTypedTextIsAcceptedByEditsAndLogs)
{
    Form1->Show();
    const QString noise = QStringLiteral("0x1A,$FF 寄存器 ~!@#\\%^&*()_+ \u00e9\u4e2d");
    for (QWidget* w : std::initializer_list<QWidget*>{Form1->Edit03_485Addr, Form1->EditSend, Form1->Edit10_RegValue,
                                                      Form1->MemoSend}) {
        w->setFocus();
        TypeText(w, noise);
    }
    EXPECT_EQ(Form1->Edit03_485Addr->Text(), noise);
    EXPECT_EQ(Form1->MemoSend->Lines[0], noise);

    const QString longText = QStringLiteral("0123456789ABCDEF ").repeated(4000);  // far beyond a frame
    Form1->Edit10_RegValue->SetText(longText);
    EXPECT_EQ(Form1->Edit10_RegValue->Text(), longText);  // no length limit
}

}  // namespace
