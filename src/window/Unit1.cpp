/*
 * Builds the main window of a Modbus RTU test tool and joins the port, the receive path, the
 * traffic record and the poll and scan runners. A click turns field texts into a request that
 * leaves through SendFrame, while a timer keeps calling ReceiveFromPort for what comes in.
 * Received frames go to the log, the value fields and the record, and each new row of the record
 * goes on to the runners and the traffic view. The controls must exist before the constructor
 * wires the rest. Saved settings are applied before the start options, so an option given for this
 * run wins.
 */
#include "window/Unit1.h"

#include "modbus/Framer.h"
#include "modbus/HexText.h"
#include "modbus/Requests.h"
#include "vcl/Dialogs.h"
#include "vcl/MessageSink.h"
#include "vcl/UserActions.h"
#include "window/Receive.h"
#include "window/Settings.h"
#include "window/StartOptions.h"
#include "window/Transmit.h"

#include <QCoreApplication>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <cstdio>

// SendFrame reaches the port, the send log, the receiver and the record through this pointer and
// does not check it for null. The constructor does not set it, so it has to be assigned before
// anything is sent.
TForm1* Form1 = nullptr;

namespace {

// The parent given here owns the control and deletes it, as Qt does with children, so the form's
// pointers need no delete. The position is in pixels from the parent's corner: a control inside a
// group box moves with its box. The other New... helpers work the same way.
TGroupBox* NewGroupBox(const char* name, QWidget* parent, const String& caption, int left, int top, int width,
                       int height)
{
    auto* box = new TGroupBox(parent);
    box->setObjectName(QLatin1String(name));
    box->SetCaption(caption);
    box->setGeometry(left, top, width, height);
    return box;
}

TLabel* NewLabel(const char* name, QWidget* parent, const String& caption, int left, int top, int width, int height)
{
    auto* label = new TLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setText(caption);
    label->setGeometry(left, top, width, height);
    return label;
}

TButton* NewButton(const char* name, QWidget* parent, const String& caption, int left, int top, int width, int height,
                   TNotifyEvent onClick)
{
    auto* button = new TButton(parent);
    button->setObjectName(QLatin1String(name));
    button->SetCaption(caption);
    button->setGeometry(left, top, width, height);
    button->OnClick = std::move(onClick);
    return button;
}

enum class Align { Left, Right };

TEdit* NewEdit(const char* name, QWidget* parent, int left, int top, int width, int height, Align align)
{
    auto* edit = new TEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(left, top, width, height);
    // setAlignment replaces the whole alignment, so the vertical part has to be given along with
    // the horizontal one.
    edit->setAlignment((align == Align::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return edit;
}

TMemo* NewMemo(const char* name, QWidget* parent, int left, int top, int width, int height)
{
    auto* memo = new TMemo(parent);
    memo->setObjectName(QLatin1String(name));
    memo->setGeometry(left, top, width, height);
    return memo;
}

// The size is in pixels, not points, because the controls stand at fixed pixel positions: a point
// size would grow with the screen's dpi and overrun them.
QFont PixelFont(const char* family, int pixels)
{
    QFont font(QString::fromUtf8(family));
    font.setPixelSize(pixels);
    return font;
}

// A hex field into a zeroed buffer of its own: bytes the text does not supply are 0.
struct HexField {
    explicit HexField(const TEdit* edit)
        : count(modbus::AnsiStrToChars(modbus::FieldText8Bit(edit->Text()), bytes, sizeof bytes))
    {
    }
    // Must stay declared before count. Members are initialised in the order of their declaration,
    // so the buffer is zeroed first and then filled by the conversion that yields count; the other
    // way round the zeroing would wipe the converted bytes.
    std::uint8_t bytes[modbus::kFieldBufferSize] = {};
    int count;
};

// The three limits come from one frame length of 255 bytes. The CRC takes 2, which leaves 253 for
// a text sent with it. A 10H request also spends 1 byte on the slave, 1 on the function, 2 on the
// start address, 2 on the register count and 1 on the byte count: 255 - 9 = 246 bytes of values.
const String kTooLong255 = QStringLiteral("数据过长,最多255字节!");
const String kTooLong253 = QStringLiteral("数据过长,最多253字节!");
const String kTooLong246 = QStringLiteral("数据过长,最多246字节!");

// These captions repeat from one group box to the next, which is why NameControls puts the
// function code in front of them for screen readers.
const String kAddr = QStringLiteral("485地址");
const String kRegAddr = QStringLiteral("寄存器地址");
const String kRegNum = QStringLiteral("寄存器个数");
const String kRegValue = QStringLiteral("寄存器值");
const String kRead = QStringLiteral("读取");
const String kSend = QStringLiteral("发送");

}  // namespace

TForm1::TForm1(TObject* Owner) : TForm(Owner)
{
    UserActions().DropWaiting();  // none is left from before
    // Comes before the rest because it makes ZuCommDevice1 and the memos, which the lines below
    // dereference. The port callbacks it installs are therefore set while receiver_, poll_ and
    // scan_ are still null.
    CreateControls();
    // The record asks the receive path whether a frame is still arriving; the receive path hands
    // each frame to the log, the value fields and the record.
    traffic_ = std::make_unique<TrafficRecorder>(*ZuCommDevice1, [this] { return receiver_->FrameArriving(); });
    // The record's question about an arriving frame looks receiver_ up when it is asked, not when
    // the record is made. That lets the record be built first, as long as nothing asks before this
    // assignment.
    receiver_ = std::make_unique<ReceivePoller>(
        *ZuCommDevice1, std::vector<TimedFrameFn>{[](const std::uint8_t* frame, int count, FrameTimes) {
                                                      ShowReceivedFrame(frame, count);
                                                      ParseResponse(frame, count);
                                                  },
                                                  [this](const std::uint8_t* frame, int count, FrameTimes times) {
                                                      traffic_->Received(frame, count, times);
                                                  }});
    // The guard is a bare pointer into receiver_, so replacing the receiver later would mean
    // setting the guard again.
    UserActions().SetGuard(receiver_.get());  // the user's actions wait for this window's line
    poll_ = std::make_unique<PollRunner>(*this);
    scan_ = std::make_unique<ScanRunner>(*this);
    ZuCommDevice1->OnLineEvent = [this](LineEvent event) { traffic_->LineChanged(event); };
    // Set only after both runners exist, as they are called without a check. The view is checked
    // because it is not made until someone first asks for it; rows that come before that are still
    // in the record for it to show.
    traffic_->OnRow = [this](std::size_t index) {
        poll_->Row(index);
        scan_->Row(index);
        if (trafficView_) trafficView_->RowAdded();
    };
    // Read once here; the field texts follow in the create event.
    startSettings_ = std::make_unique<StartSettings>();
    startSettings_->ApplyPort(*ZuCommDevice1);
    traffic_->Log().SetReplyTimeoutMs(startSettings_->ReplyTimeout());
    startSettings_->ApplyValueChoices(traffic_->Log());
    // Held here until the traffic view is first made, which may be much later or not at all in
    // this run.
    trafficPlace_ = startSettings_->TrafficWindowPlace();
    AddLogMenus();
    // A value the user types is no longer the doubtful reply's.
    for (TEdit* field : {Edit01_RegValue, Edit02_RegValue, Edit03_RegValue, Edit04_RegValue})
        QObject::connect(field, &QLineEdit::textEdited, field,
                         [field] { MarkValueField(field, modbus::ReplyDoubt::None); });
    // After the saved settings, so that a port number or baud rate from the command line replaces
    // the saved one, and before the status line, so that the caption shows the port finally
    // chosen.
    ApplyStartOptions();
    ShowPortStatus();
}

namespace {

// Looks a text up in the context "Window". The QT_TRANSLATE_NOOP at each call only marks the
// literal for the translation tools and must name the same context, or the lookup finds nothing
// and the source text is shown.
QString T(const char* source)
{
    return QCoreApplication::translate("Window", source);
}

const QKeySequence kTrafficKey(Qt::CTRL | Qt::Key_T);

}  // namespace

void TForm1::AddLogMenus()
{
    for (TMemo* memo : {MemoSend, MemoReceive}) {
        // The memo is captured by value because the loop variable is gone by the time a menu
        // opens. The handler fills whatever menu it is handed, so the entries are added anew at
        // each call.
        memo->OnContextMenu = [this, memo](QMenu& menu) {
            QAction* view = menu.addAction(T(QT_TRANSLATE_NOOP("Window", "Traffic view")), this,
                                           [this] { Dispatch([this] { ShowTrafficView(); }); });
            view->setShortcut(kTrafficKey);
            menu.addAction(T(QT_TRANSLATE_NOOP("Window", "Save as...")), this,
                           [this, memo] { Dispatch([this, memo] { SaveLogAs(memo); }); });
        };
    }
    // The menu's entry shows the key beside its text; this shortcut belongs to the window itself
    // and so answers without a menu having been opened.
    auto* shortcut = new QShortcut(kTrafficKey, this);
    QObject::connect(shortcut, &QShortcut::activated, this, [this] { Dispatch([this] { ShowTrafficView(); }); });
}

// Makes the view on the first call and reuses it afterwards, so the kept place counts only for
// that first one. The result is not null, and ApplyStartOptions relies on that when it goes
// straight on to ShowScan.
TrafficView* TForm1::ShowTrafficView()
{
    if (!trafficView_) trafficView_ = new TrafficView(*traffic_, *poll_, *scan_, *ZuCommDevice1, this, trafficPlace_);
    trafficView_->Present();
    return trafficView_;
}

bool TForm1::SaveLog(TMemo* memo, const String& path)
{
    return SaveText(path, memo->Lines.Text().toUtf8());
}

// An empty path means no name was chosen, and nothing is written. SaveLog's result can be dropped
// here because SaveText has already told the user of a failure.
void TForm1::SaveLogAs(TMemo* memo)
{
    const String suggested = memo == MemoSend ? QStringLiteral("send.txt") : QStringLiteral("receive.txt");
    const String path =
        PromptForSaveName(this, T(QT_TRANSLATE_NOOP("Window", "Save the log")), suggested, QStringLiteral("*.txt"));
    if (!path.isEmpty()) SaveLog(memo, path);
}

// Runs inside the constructor, so polls, scans and the opening of the port are only queued here:
// the zero timers fire once the event loop runs. With --open the poll or scan waits for
// Button4Click to report the port open; without it, it gets a timer of its own.
void TForm1::ApplyStartOptions()
{
    const StartOptions& options = TheStartOptions();
    if (options.portNo) ZuCommDevice1->SetPortNo(*options.portNo);
    if (options.baudIndex) ZuCommDevice1->SetBaud(*options.baudIndex);
    // The unattended modes are set up before anything is queued, so a message raised while the
    // poll or scan starts already goes to the sink and does not wait for an answer.
    if (options.exitAfterPoll) RunUnattended();
    if (options.exitAfterScan) RunScanUnattended();
    if (!options.captureFile.isEmpty()) traffic_->StartCapture(options.captureFile);
    if (options.scan) {
        // The request is copied into the function, which may run long after this method has
        // returned. Start answers with a text when it refuses, and an empty text means the scan is
        // under way; only then is the panel brought up.
        startScan_ = [this, request = *options.scan, watched = !options.exitAfterScan] {
            const QString refused = scan_->Start(request);
            if (!refused.isEmpty()) return ShowMessage(refused);
            if (watched) ShowTrafficView()->ShowScan(request);  // its panel shows the progress
        };
        if (!options.open) QTimer::singleShot(0, this, [this] { Dispatch([this] { StartScanOnce(); }); });
    }
    if (options.poll) {
        // Once the port is open, or at once without --open: a closed port stops it as a click says.
        startPoll_ = [this, plan = *options.poll, watched = !options.exitAfterPoll] {
            poll_->Start(plan);
            if (watched) ShowTrafficView();  // its panel shows the plan
        };
        if (!options.open) QTimer::singleShot(0, this, [this] { Dispatch([this] { StartPollOnce(); }); });
    }
    // Once the window is up, as a click of 打开串口 would.
    if (options.open) QTimer::singleShot(0, this, [this] { Dispatch([this] { Button4Click(Button4); }); });
}

// Runs the kept start at most once. If the port fails to open, the function stays in place, and
// the next successful open, even one by the user's click, starts the poll.
void TForm1::StartPollOnce()
{
    if (!startPoll_) return;
    // Taken out of the member before the call, so that a second open while start is still running
    // finds nothing to start. The member is then set to null because a moved-from std::function is
    // not promised to be empty.
    const std::function<void()> start = std::move(startPoll_);
    startPoll_ = nullptr;
    start();
}

// The same rule as StartPollOnce, kept for the scan.
void TForm1::StartScanOnce()
{
    if (!startScan_) return;
    const std::function<void()> start = std::move(startScan_);
    startScan_ = nullptr;
    start();
}

namespace {

// Nobody watches: a box goes to stderr, and ends the run with 1.
void MessagesToStderr()
{
    SetMessageSink([](const TMessageBox& box) {
        if (box.details.isEmpty()) std::fprintf(stderr, "vezizoreza: %s\n", box.text.toLocal8Bit().constData());
        Application->EndRun(1);
    });
}

}  // namespace

// The scan's end ends the program: a line per device found on stdout.
void TForm1::RunScanUnattended()
{
    MessagesToStderr();
    scan_->OnFinished = [this] {
        // What was found is printed even if the scan stopped early. The flush puts these lines out
        // ahead of the message on stderr when both go to the same place.
        for (const ScanFind& find : scan_->Found()) std::printf("%s\n", ScanCsvLine(find).toLocal8Bit().constData());
        std::fflush(stdout);
        if (!scan_->Completed())
            std::fprintf(stderr, "vezizoreza: the scan stopped before its end: %s\n",
                         scan_->Stopped().toLocal8Bit().constData());
        // The exit code is 0 only for a scan that reached its end and found a device: a complete
        // scan with no find ends with 1, and so does a stopped one with three finds.
        Application->EndRun(scan_->Completed() && !scan_->Found().empty() ? 0 : 1);
    };
}

// Nobody watches: no box waits for an answer, and the poll's end ends the program.
void TForm1::RunUnattended()
{
    MessagesToStderr();
    poll_->SetUnattended(true);
    poll_->OnFinished = [this] {
        // A plan without a count has no end to reach, so stopping it gives no summary and exit
        // code 1. With a count of 10, a poll that ends after 10 cycles prints its summary, while
        // one stopped after 7 prints none and ends with 1.
        const bool counted = poll_->Plan().count && poll_->Loop().CyclesDone() >= poll_->Plan().count;
        if (counted) {
            std::printf("%s\n", poll_->Stats().Summary().toLocal8Bit().constData());
            std::fflush(stdout);
            if (poll_->Stats().notSent)
                std::fprintf(stderr, "vezizoreza: %llu cycles were not sent: the port was lost\n",
                             static_cast<unsigned long long>(poll_->Stats().notSent));
        }
        // Reaching the count is not enough for 0: the statistics must be all good as well.
        Application->EndRun(counted && poll_->Stats().AllGood() ? 0 : 1);
    };
}

// Besides showing a changed port, this puts the status back after RefuseClosedPort has written its
// hint over the same label.
void TForm1::ShowPortStatus()
{
    // Baud() is an index into BaudRates, not a rate, and so is the value a start option hands to
    // SetBaud.
    LabelPort->SetCaption(QStringLiteral("当前串口:") + ZuCommDevice1->PortName() + QStringLiteral(" 波特率: ") +
                          IntToStr(BaudRates[ZuCommDevice1->Baud()]));
}

// Controls are created in the order of their tab stops: Qt's focus chain follows creation.
void TForm1::CreateControls()
{
    SetCaption(QStringLiteral("VEZIZOreza"));
    SetFixedClientSize(771, 642);
    setFont(PixelFont("Tahoma", 11));  // 8 pt at 96 dpi
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    // A logout may end the program without a close: what the close would save is saved then.
    Application->OnSaveForLogout = [self = QPointer<TForm1>(this)] {
        if (self) SaveSettings(*self);
    };

    // Turns a member function into the kind of handler the controls take. It captures the form
    // itself, which is sound for the buttons and the timer because they are the form's children
    // and go with it.
    auto on = [this](void (TForm1::*handler)(TObject*)) {
        return [this, handler](TObject* s) { (this->*handler)(s); };
    };
    const Align R = Align::Right;

    GroupBox1 = NewGroupBox("GroupBox1", this, QStringLiteral("串口设置"), 8, 8, 313, 78);
    LabelPort = NewLabel("LabelPort", GroupBox1, QStringLiteral("------"), 11, 53, 24, 13);
    Button1 = NewButton("Button1", GroupBox1, QStringLiteral("设置串口"), 11, 16, 86, 31, on(&TForm1::Button1Click));
    Button4 = NewButton("Button4", GroupBox1, QStringLiteral("打开串口"), 120, 17, 75, 30, on(&TForm1::Button4Click));
    Button6 = NewButton("Button6", GroupBox1, QStringLiteral("关闭串口"), 214, 17, 80, 29, on(&TForm1::Button6Click));
    // The window starts with the port closed. From here on Button4Click and Button6Click keep
    // exactly one of the two buttons enabled, each swapping them only after its action has
    // succeeded.
    Button6->SetEnabled(false);

    ButtonClrSendData = NewButton("ButtonClrSendData", this, QStringLiteral("清空数据"), 307, 412, 70, 26,
                                  on(&TForm1::ButtonClrSendDataClick));
    ButtonClrReceiveData = NewButton("ButtonClrReceiveData", this, QStringLiteral("清空数据"), 691, 412, 70, 26,
                                     on(&TForm1::ButtonClrReceiveDataClick));
    ButtonClrReceiveData->setFocusPolicy(Qt::ClickFocus);  // not a tab stop

    GroupBox2 = NewGroupBox("GroupBox2", this, QStringLiteral("03H指令（读保持寄存器）"), 8, 305, 313, 99);
    Label1 = NewLabel("Label1", GroupBox2, kAddr, 18, 21, 42, 13);
    Label2 = NewLabel("Label2", GroupBox2, kRegAddr, 82, 21, 60, 13);
    Label3 = NewLabel("Label3", GroupBox2, kRegNum, 159, 21, 60, 13);
    Label10 = NewLabel("Label10", GroupBox2, kRegValue, 18, 69, 48, 13);
    Edit03_485Addr = NewEdit("Edit03_485Addr", GroupBox2, 18, 40, 42, 21, R);
    Edit03_RegAddr = NewEdit("Edit03_RegAddr", GroupBox2, 82, 40, 53, 21, R);
    Edit03_RegNum = NewEdit("Edit03_RegNum", GroupBox2, 159, 40, 54, 21, R);
    ButtonSend_03 = NewButton("ButtonSend_03", GroupBox2, kRead, 236, 24, 58, 29, on(&TForm1::ButtonSend_03Click));
    Edit03_RegValue = NewEdit("Edit03_RegValue", GroupBox2, 82, 67, 212, 21, Align::Left);

    GroupBox3 = NewGroupBox("GroupBox3", this, QStringLiteral("06H指令（写单个保持寄存器）"), 341, 190, 313, 70);
    Label4 = NewLabel("Label4", GroupBox3, kAddr, 18, 21, 42, 13);
    Label5 = NewLabel("Label5", GroupBox3, kRegAddr, 82, 21, 60, 13);
    Label7 = NewLabel("Label7", GroupBox3, kRegValue, 158, 21, 48, 13);
    Edit06_485Addr = NewEdit("Edit06_485Addr", GroupBox3, 18, 40, 42, 21, R);
    Edit06_RegAddr = NewEdit("Edit06_RegAddr", GroupBox3, 82, 40, 53, 21, R);
    Edit06_RegValue = NewEdit("Edit06_RegValue", GroupBox3, 160, 40, 54, 21, R);
    ButtonSend_06 = NewButton("ButtonSend_06", GroupBox3, kSend, 236, 24, 58, 29, on(&TForm1::ButtonSend_06Click));

    GroupBox4 = NewGroupBox("GroupBox4", this, QStringLiteral("10H指令（写多个保持寄存器）"), 341, 266, 422, 75);
    Label8 = NewLabel("Label8", GroupBox4, kAddr, 18, 21, 42, 13);
    Label9 = NewLabel("Label9", GroupBox4, kRegAddr, 82, 21, 60, 13);
    Label11 = NewLabel("Label11", GroupBox4, kRegValue, 160, 21, 48, 13);
    Edit10_485Addr = NewEdit("Edit10_485Addr", GroupBox4, 18, 40, 42, 21, R);
    Edit10_RegAddr = NewEdit("Edit10_RegAddr", GroupBox4, 82, 40, 53, 21, R);
    Edit10_RegValue = NewEdit("Edit10_RegValue", GroupBox4, 160, 40, 188, 21, R);
    ButtonSend_10 = NewButton("ButtonSend_10", GroupBox4, kSend, 354, 30, 58, 29, on(&TForm1::ButtonSend_10Click));

    GroupBox5 = NewGroupBox("GroupBox5", this, QStringLiteral("任意指令"), 343, 347, 420, 57);
    EditSend = NewEdit("EditSend", GroupBox5, 17, 24, 256, 21, Align::Left);
    ButtonSend = NewButton("ButtonSend", GroupBox5, kSend, 285, 22, 42, 24, on(&TForm1::ButtonSendClick));
    ButtonSendWithCRC = NewButton("ButtonSendWithCRC", GroupBox5, QStringLiteral("带CRC发送"), 337, 22, 70, 24,
                                  on(&TForm1::ButtonSendWithCRCClick));

    GroupBox6 = NewGroupBox("GroupBox6", this, QStringLiteral("01H指令（读线圈寄存器）"), 8, 95, 313, 97);
    Label12 = NewLabel("Label12", GroupBox6, kAddr, 18, 21, 42, 13);
    Label13 = NewLabel("Label13", GroupBox6, kRegAddr, 82, 21, 60, 13);
    Label14 = NewLabel("Label14", GroupBox6, kRegNum, 159, 21, 60, 13);
    Label15 = NewLabel("Label15", GroupBox6, kRegValue, 18, 67, 48, 13);
    Edit01_485Addr = NewEdit("Edit01_485Addr", GroupBox6, 18, 40, 42, 21, R);
    Edit01_RegAddr = NewEdit("Edit01_RegAddr", GroupBox6, 82, 40, 53, 21, R);
    Edit01_RegNum = NewEdit("Edit01_RegNum", GroupBox6, 159, 40, 54, 21, R);
    Edit01_RegValue = NewEdit("Edit01_RegValue", GroupBox6, 82, 67, 212, 21, Align::Left);
    ButtonSend_01 = NewButton("ButtonSend_01", GroupBox6, kRead, 236, 24, 58, 29, on(&TForm1::ButtonSend_01Click));

    GroupBox7 = NewGroupBox("GroupBox7", this, QStringLiteral("02H指令（读离散输入寄存器）"), 8, 201, 313, 98);
    Label16 = NewLabel("Label16", GroupBox7, kAddr, 18, 21, 42, 13);
    Label17 = NewLabel("Label17", GroupBox7, kRegAddr, 82, 21, 60, 13);
    Label18 = NewLabel("Label18", GroupBox7, kRegNum, 159, 21, 60, 13);
    Label19 = NewLabel("Label19", GroupBox7, kRegValue, 18, 67, 48, 13);
    Edit02_485Addr = NewEdit("Edit02_485Addr", GroupBox7, 18, 40, 42, 21, R);
    Edit02_RegAddr = NewEdit("Edit02_RegAddr", GroupBox7, 82, 40, 53, 21, R);
    Edit02_RegNum = NewEdit("Edit02_RegNum", GroupBox7, 159, 40, 54, 21, R);
    ButtonSend_02 = NewButton("ButtonSend_02", GroupBox7, kRead, 236, 24, 58, 29, on(&TForm1::ButtonSend_02Click));
    Edit02_RegValue = NewEdit("Edit02_RegValue", GroupBox7, 82, 67, 212, 21, Align::Left);

    GroupBox8 = NewGroupBox("GroupBox8", this, QStringLiteral("04H指令（读输入寄存器）"), 342, 8, 312, 97);
    Label20 = NewLabel("Label20", GroupBox8, kAddr, 18, 21, 42, 13);
    Label21 = NewLabel("Label21", GroupBox8, kRegAddr, 82, 21, 60, 13);
    Label22 = NewLabel("Label22", GroupBox8, kRegNum, 159, 21, 60, 13);
    Label23 = NewLabel("Label23", GroupBox8, kRegValue, 18, 67, 48, 13);
    Edit04_485Addr = NewEdit("Edit04_485Addr", GroupBox8, 18, 40, 42, 21, R);
    Edit04_RegAddr = NewEdit("Edit04_RegAddr", GroupBox8, 82, 40, 53, 21, R);
    Edit04_RegNum = NewEdit("Edit04_RegNum", GroupBox8, 159, 40, 54, 21, R);
    Edit04_RegValue = NewEdit("Edit04_RegValue", GroupBox8, 82, 67, 207, 21, Align::Left);
    ButtonSend_04 = NewButton("ButtonSend_04", GroupBox8, kRead, 233, 21, 58, 29, on(&TForm1::ButtonSend_04Click));

    GroupBox9 = NewGroupBox("GroupBox9", this, QStringLiteral("05H指令（写单个线圈寄存器）"), 342, 111, 312, 73);
    Label24 = NewLabel("Label24", GroupBox9, kAddr, 11, 21, 42, 13);
    Label25 = NewLabel("Label25", GroupBox9, kRegAddr, 82, 21, 60, 13);
    Label26 = NewLabel("Label26", GroupBox9, kRegValue, 159, 21, 48, 13);
    Edit05_485Addr = NewEdit("Edit05_485Addr", GroupBox9, 18, 40, 42, 21, R);
    Edit05_RegAddr = NewEdit("Edit05_RegAddr", GroupBox9, 82, 40, 53, 21, R);
    Edit05_RegValue = NewEdit("Edit05_RegValue", GroupBox9, 159, 40, 54, 21, R);
    ButtonSend_05 = NewButton("ButtonSend_05", GroupBox9, kSend, 233, 24, 58, 29, on(&TForm1::ButtonSend_05Click));

    MemoSend = NewMemo("MemoSend", this, 8, 444, 369, 170);
    MemoReceive = NewMemo("MemoReceive", this, 392, 444, 369, 170);
    Label6 = NewLabel("Label6", this, QStringLiteral("发送缓冲区"), 8, 425, 60, 13);
    Label28 = NewLabel("Label28", this, QStringLiteral("接收缓冲区"), 392, 425, 60, 13);
    const QFont song = PixelFont("宋体", 12);  // 9 pt at 96 dpi
    Label32 = NewLabel("Label32", this, QStringLiteral("Modbus RTU 从站测试工具"), 8, 623, 276, 12);
    Label32->setFont(song);
    Label27 = NewLabel("Label27", this, QStringLiteral("V1.0"), 739, 622, 24, 12);
    Label27->setFont(song);

    ZuCommDevice1 = new TZuCommDevice(this);
    // A first value only: a port number from the start options replaces it.
    ZuCommDevice1->SetPortNo(7);
    ZuCommDevice1->PortMapSource = [] { return LoadPortMapping(); };
    ZuCommDevice1->PortOptionsSink = SavePortOptions;
    ZuCommDevice1->SilenceRule = SilenceThresholdMs;
    // A device that came back after it went away shows the port's state again.
    ZuCommDevice1->OnReturn = [this] { Dispatch([this] { ShowPortStatus(); }); };
    // What came in before a close is shown, not lost with the port's queue.
    ZuCommDevice1->BeforeClose = [this] {
        // The check is needed because this callback is installed before the constructor makes
        // receiver_.
        if (receiver_) receiver_->TakeRest();
    };
    // The user's actions held while a connection was made or a setting asked go on.
    ZuCommDevice1->OnSettled = [] { UserActions().Recheck(); };
    // A server that would not take a setting is told as a driver's refusal is.
    ZuCommDevice1->OnSettingRefused = [](const EComm32Error& e) { ShowMessage(e.Message(), e.Details()); };

    Timer1 = new TTimer(this);
    // In milliseconds: ten times a second the timer asks for what the port has received.
    Timer1->SetInterval(100);
    Timer1->OnTimer = on(&TForm1::Timer1Timer);
    // Last, because it goes through the finished controls and reads their captions.
    NameControls();
}

// Names for screen readers and test robots, where the captions alone cannot tell controls apart.
// Nothing of it shows.
void TForm1::NameControls()
{
    // Pairs each field with the label above or beside it. The first row gives its edit the name
    // "03H 485地址", where the caption alone would be the same in seven boxes. A new field needs a
    // row here to get a name.
    const struct {
        const char* group;
        TLabel* label;
        TEdit* edit;
    } fields[] = {
        {"03H", Label1, Edit03_485Addr},   {"03H", Label2, Edit03_RegAddr},   {"03H", Label3, Edit03_RegNum},
        {"03H", Label10, Edit03_RegValue}, {"06H", Label4, Edit06_485Addr},   {"06H", Label5, Edit06_RegAddr},
        {"06H", Label7, Edit06_RegValue},  {"10H", Label8, Edit10_485Addr},   {"10H", Label9, Edit10_RegAddr},
        {"10H", Label11, Edit10_RegValue}, {"01H", Label12, Edit01_485Addr},  {"01H", Label13, Edit01_RegAddr},
        {"01H", Label14, Edit01_RegNum},   {"01H", Label15, Edit01_RegValue}, {"02H", Label16, Edit02_485Addr},
        {"02H", Label17, Edit02_RegAddr},  {"02H", Label18, Edit02_RegNum},   {"02H", Label19, Edit02_RegValue},
        {"04H", Label20, Edit04_485Addr},  {"04H", Label21, Edit04_RegAddr},  {"04H", Label22, Edit04_RegNum},
        {"04H", Label23, Edit04_RegValue}, {"05H", Label24, Edit05_485Addr},  {"05H", Label25, Edit05_RegAddr},
        {"05H", Label26, Edit05_RegValue},
    };
    for (const auto& f : fields) {
        f.label->setBuddy(f.edit);
        f.edit->setAccessibleName(QLatin1String(f.group) + u' ' + f.label->Caption());
    }
    // The read buttons share one caption and the write buttons another, so the function code goes
    // into the description, as in "03H 读取"; the name stays the caption.
    const struct {
        const char* group;
        TButton* button;
    } buttons[] = {{"01H", ButtonSend_01}, {"02H", ButtonSend_02}, {"03H", ButtonSend_03}, {"04H", ButtonSend_04},
                   {"05H", ButtonSend_05}, {"06H", ButtonSend_06}, {"10H", ButtonSend_10}};
    for (const auto& b : buttons)
        b.button->setAccessibleDescription(QLatin1String(b.group) + u' ' + b.button->Caption());
    EditSend->setAccessibleName(GroupBox5->Caption());
    Label6->setBuddy(MemoSend);
    MemoSend->setAccessibleName(Label6->Caption());
    Label28->setBuddy(MemoReceive);
    MemoReceive->setAccessibleName(Label28->Caption());
    // Both buttons carry the caption 清空数据, so each gets a name that says which log it clears.
    ButtonClrSendData->setAccessibleName(QStringLiteral("清空发送缓冲区"));
    ButtonClrReceiveData->setAccessibleName(QStringLiteral("清空接收缓冲区"));
    LabelPort->SetStatus(true);
}

void TForm1::Button1Click(TObject* /*Sender*/)
{
    ZuCommDevice1->SettingsDialog(this, true);
    // Done whatever the dialog's outcome, as the label may also still hold the hint to open the
    // port.
    ShowPortStatus();
}

// A network port opens once its connection is made; the user's actions wait meanwhile.
void TForm1::Button4Click(TObject* /*Sender*/)
{
    // The answer may come after the window has gone, hence the guarded pointer and the check
    // before any member is touched.
    ZuCommDevice1->StartOpen([self = QPointer<TForm1>(this)](const EComm32Error* failure) {
        if (!self) return;
        // On a failure the buttons stay as they were and a waiting poll or scan is kept, so the
        // user can simply try again.
        if (failure) {
            ShowMessage(failure->Message(), failure->Details());
            return;
        }
        self->Button4->SetEnabled(false);
        self->Button6->SetEnabled(true);
        self->StartPollOnce();
        self->StartScanOnce();
    });
}

// Line events are cut off first, because the port outlives the members: it is a child of the form,
// deleted by the base class after traffic_ is gone, and its close would otherwise call into a
// destroyed record. The closing row is therefore written by hand, and only if the port was open or
// waiting.
TForm1::~TForm1()
{
    // The port closes with the window, after the record: its close is the record's last row.
    ZuCommDevice1->OnLineEvent = nullptr;
    const PortState state = ZuCommDevice1->State();
    if (state == PortState::Open || state == PortState::Waiting) {
        // An exception that left a destructor would end the program, so none may get out.
        try {
            traffic_->LineChanged(LineEvent::Closed);
        } catch (...) {
            // A record that cannot take it does not keep the window.
        }
    }
}

void TForm1::Button6Click(TObject* /*Sender*/)
{
    try {
        // The buttons are swapped only after this returns: a close that throws leaves them showing
        // the port as open. What had already arrived is still taken in through the BeforeClose
        // callback.
        ZuCommDevice1->SetActive(false);
        Button4->SetEnabled(true);
        Button6->SetEnabled(false);
    } catch (const Exception& e) {
        ShowMessage(e.Message(), e.Details());
    }
}

void TForm1::FormCreate(TObject* /*Sender*/)
{
    if (!startSettings_) startSettings_ = std::make_unique<StartSettings>();  // a second create reads anew
    // The constructor took the port, the timeout and the value choices from this same object; the
    // field texts are its last use, and it is released right after.
    startSettings_->FillFields(*this);
    startSettings_.reset();
}

// A save that fails raises here: the close is abandoned and the next close saves again.
void TForm1::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/)
{
    SaveSettings(*this);
}

void TForm1::ButtonClrSendDataClick(TObject* /*Sender*/)
{
    MemoSend->Lines.Clear();
}

// Clears the log and the doubt marks on the four value fields; the values themselves stay.
void TForm1::ButtonClrReceiveDataClick(TObject* /*Sender*/)
{
    MemoReceive->Lines.Clear();
    for (TEdit* field : {Edit01_RegValue, Edit02_RegValue, Edit03_RegValue, Edit04_RegValue})
        MarkValueField(field, modbus::ReplyDoubt::None);
}

// With the port closed the free command has no visible effect, whatever the text.
void TForm1::ButtonSendClick(TObject* /*Sender*/)
{
    if (!ZuCommDevice1->Active()) return;
    const HexField field(EditSend);
    // Checked before the cast below, which could not hold more than 255. The exception leaves
    // before SendFrame, so neither the port nor the send log sees any part of a text that is too
    // long.
    if (field.count > modbus::kMaxFrameLength) throw Exception(kTooLong255);
    SendFrame(field.bytes, static_cast<std::uint8_t>(field.count));
}

int TForm1::AsciiToHex(char c)
{
    return modbus::AsciiToHex(c);
}

int TForm1::AnsiStrToChars(AnsiString text, unsigned char* bytes, int capacity)
{
    return modbus::AnsiStrToChars(text, bytes, capacity);
}

void TForm1::ButtonSendWithCRCClick(TObject* /*Sender*/)
{
    if (!ZuCommDevice1->Active()) return;
    HexField field(EditSend);
    // Two bytes less than the free command allows, because AppendCrc writes the CRC into the same
    // buffer right behind the text's bytes. Six bytes typed go out as eight, and 253 as 255, the
    // most SendFrame's count can carry.
    if (field.count > modbus::kMaxFrameLength - 2) throw Exception(kTooLong253);
    modbus::AppendCrc(field.bytes, field.count);
    SendFrame(field.bytes, static_cast<std::uint8_t>(field.count + 2));
}

// Returns true when the click must stop. The hint takes the place of the port status in the label
// and stays there until ShowPortStatus next runs.
bool TForm1::RefuseClosedPort()
{
    if (ZuCommDevice1->Active()) return false;
    LabelPort->SetCaption(QStringLiteral("请首先打开串口!"));
    return true;
}

// Every field is read, in order, before anything goes out: a field that fails stops the click.
void TForm1::SendReadRequest(std::uint8_t function, TEdit* slave, TEdit* address, TEdit* quantity, TEdit* value)
{
    if (RefuseClosedPort()) return;
    // Slave and quantity are read as numbers, while the address field is read as hex bytes. The
    // cast keeps the low 8 bits, so 257 would address slave 1.
    const auto slaveByte = static_cast<std::uint8_t>(StrToInt(slave->Text()));
    // The bytes are filled from the left: "00 10" gives 00 10, but "01" alone gives 01 00 and not
    // 00 01.
    const HexField start(address);
    const auto count = static_cast<std::uint16_t>(StrToInt(quantity->Text()));
    const modbus::ShortFrame frame = modbus::BuildReadRequest(slaveByte, function, start.bytes, count);
    SendFrame(frame.data(), static_cast<std::uint8_t>(frame.size()));
    // The old value is blanked only once the request has been handed on, so a field that fails to
    // convert leaves the last reply readable.
    value->SetText(QStringLiteral(" "));
}

// Serves both 05H and 06H, whose requests have the same shape: slave, function, two address bytes
// and two data bytes. As with a read, all the fields are converted before anything is sent.
void TForm1::SendSingleWrite(std::uint8_t function, TEdit* slave, TEdit* address, TEdit* value)
{
    if (RefuseClosedPort()) return;
    const auto slaveByte = static_cast<std::uint8_t>(StrToInt(slave->Text()));
    const HexField target(address);
    // Missing bytes are 0 here too. For a coil, where Modbus takes FF 00 as on and 00 00 as off,
    // "FF" alone is therefore enough to switch it on.
    const HexField data(value);
    const modbus::ShortFrame frame = modbus::BuildSingleWrite(slaveByte, function, target.bytes, data.bytes);
    SendFrame(frame.data(), static_cast<std::uint8_t>(frame.size()));
}

// The read handlers differ only in the function code and in the fields of their own group box; the
// last one passed is the field SendReadRequest blanks for the coming reply.
void TForm1::ButtonSend_03Click(TObject* /*Sender*/)
{
    SendReadRequest(modbus::MODBUS_FC_READ_HOLDING_REGISTERS, Edit03_485Addr, Edit03_RegAddr, Edit03_RegNum,
                    Edit03_RegValue);
}

void TForm1::ButtonSend_06Click(TObject* /*Sender*/)
{
    SendSingleWrite(modbus::MODBUS_FC_WRITE_SINGLE_REGISTER, Edit06_485Addr, Edit06_RegAddr, Edit06_RegValue);
}

void TForm1::ButtonSend_10Click(TObject* /*Sender*/)
{
    if (RefuseClosedPort()) return;
    const auto slaveByte = static_cast<std::uint8_t>(StrToInt(Edit10_485Addr->Text()));
    const HexField start(Edit10_RegAddr);
    const HexField values(Edit10_RegValue);
    std::uint8_t frame[modbus::kFrameBufferSize];
    // Unlike the short requests, this one has a length that depends on the text. A negative result
    // means the values do not fit a frame, and the check below stops the click before the buffer,
    // which starts out uninitialised, is used. Otherwise only the first length bytes are sent.
    const int length = modbus::BuildMultipleWrite(slaveByte, start.bytes, values.bytes, values.count, frame);
    if (length < 0) throw Exception(kTooLong246);
    SendFrame(frame, static_cast<std::uint8_t>(length));
}

void TForm1::ButtonSend_01Click(TObject* /*Sender*/)
{
    SendReadRequest(modbus::MODBUS_FC_READ_COILS, Edit01_485Addr, Edit01_RegAddr, Edit01_RegNum, Edit01_RegValue);
}

void TForm1::ButtonSend_02Click(TObject* /*Sender*/)
{
    SendReadRequest(modbus::MODBUS_FC_READ_DISCRETE_INPUTS, Edit02_485Addr, Edit02_RegAddr, Edit02_RegNum,
                    Edit02_RegValue);
}

void TForm1::ButtonSend_04Click(TObject* /*Sender*/)
{
    SendReadRequest(modbus::MODBUS_FC_READ_INPUT_REGISTERS, Edit04_485Addr, Edit04_RegAddr, Edit04_RegNum,
                    Edit04_RegValue);
}

void TForm1::ButtonSend_05Click(TObject* /*Sender*/)
{
    SendSingleWrite(modbus::MODBUS_FC_WRITE_SINGLE_COIL, Edit05_485Addr, Edit05_RegAddr, Edit05_RegValue);
}

// Runs on the window's own thread, like the clicks, so a handler that blocks also holds up the
// reading of the port.
void TForm1::Timer1Timer(TObject* /*Sender*/)
{
    ReceiveFromPort();
}
