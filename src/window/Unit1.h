#pragma once
// The main window: its controls, its non-visual parts and its event handlers.

#include "comm/ZuCommDevice.h"
#include "modbus/Response.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "window/PollRunner.h"
#include "window/Receive.h"
#include "window/ScanRunner.h"
#include "window/Settings.h"
#include "window/TrafficRecord.h"
#include "window/TrafficView.h"

#include <QPointer>

#include <cstdint>
#include <memory>

class TForm1 : public TForm {
public:
    TGroupBox* GroupBox1;
    TLabel* LabelPort;
    TButton* Button1;
    TButton* Button4;
    TButton* Button6;
    TButton* ButtonClrSendData;
    TButton* ButtonClrReceiveData;
    TGroupBox* GroupBox2;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label10;
    TEdit* Edit03_485Addr;
    TEdit* Edit03_RegAddr;
    TEdit* Edit03_RegNum;
    TButton* ButtonSend_03;
    TEdit* Edit03_RegValue;
    TGroupBox* GroupBox3;
    TLabel* Label4;
    TLabel* Label5;
    TLabel* Label7;
    TEdit* Edit06_485Addr;
    TEdit* Edit06_RegAddr;
    TEdit* Edit06_RegValue;
    TButton* ButtonSend_06;
    TGroupBox* GroupBox4;
    TLabel* Label8;
    TLabel* Label9;
    TLabel* Label11;
    TEdit* Edit10_485Addr;
    TEdit* Edit10_RegAddr;
    TEdit* Edit10_RegValue;
    TButton* ButtonSend_10;
    TGroupBox* GroupBox5;
    TEdit* EditSend;
    TButton* ButtonSend;
    TButton* ButtonSendWithCRC;
    TGroupBox* GroupBox6;
    TLabel* Label12;
    TLabel* Label13;
    TLabel* Label14;
    TLabel* Label15;
    TEdit* Edit01_485Addr;
    TEdit* Edit01_RegAddr;
    TEdit* Edit01_RegNum;
    TEdit* Edit01_RegValue;
    TButton* ButtonSend_01;
    TGroupBox* GroupBox7;
    TLabel* Label16;
    TLabel* Label17;
    TLabel* Label18;
    TLabel* Label19;
    TEdit* Edit02_485Addr;
    TEdit* Edit02_RegAddr;
    TEdit* Edit02_RegNum;
    TButton* ButtonSend_02;
    TEdit* Edit02_RegValue;
    TGroupBox* GroupBox8;
    TLabel* Label20;
    TLabel* Label21;
    TLabel* Label22;
    TLabel* Label23;
    TEdit* Edit04_485Addr;
    TEdit* Edit04_RegAddr;
    TEdit* Edit04_RegNum;
    TEdit* Edit04_RegValue;
    TButton* ButtonSend_04;
    TGroupBox* GroupBox9;
    TLabel* Label24;
    TLabel* Label25;
    TLabel* Label26;
    TEdit* Edit05_485Addr;
    TEdit* Edit05_RegAddr;
    TEdit* Edit05_RegValue;
    TButton* ButtonSend_05;
    TMemo* MemoSend;
    TMemo* MemoReceive;
    TLabel* Label6;
    TLabel* Label28;
    TLabel* Label32;
    TLabel* Label27;
    TZuCommDevice* ZuCommDevice1;
    TTimer* Timer1;

    void Button1Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void ButtonClrSendDataClick(TObject* Sender);
    void ButtonClrReceiveDataClick(TObject* Sender);
    void ButtonSendClick(TObject* Sender);
    int AsciiToHex(char c);
    // Never writes more than `capacity` bytes.
    int AnsiStrToChars(AnsiString text, unsigned char* bytes, int capacity);
    void ButtonSendWithCRCClick(TObject* Sender);
    void ButtonSend_03Click(TObject* Sender);
    void ButtonSend_06Click(TObject* Sender);
    void ButtonSend_10Click(TObject* Sender);
    void ButtonSend_01Click(TObject* Sender);
    void ButtonSend_02Click(TObject* Sender);
    void ButtonSend_04Click(TObject* Sender);
    void ButtonSend_05Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);

    explicit TForm1(TObject* Owner);
    ~TForm1() override;

    // The receive path's state, between the ticks of Timer1 and their wake-ups.
    ReceivePoller& Receiver() { return *receiver_; }
    // Every frame sent and received, timed on the line, for the traffic view and the capture file.
    TrafficRecorder& Traffic() { return *traffic_; }
    // The poll of one of the requests, run from the traffic window or the command line.
    PollRunner& Poll() { return *poll_; }
    // The address scan, run from the traffic window or the command line.
    ScanRunner& Scan() { return *scan_; }
    // What each read group last asked, to judge the replies that fill the value fields.
    modbus::ReadsAsked& Reads() { return reads_; }
    // The traffic view, made the first time it is asked for; non-modal, and kept once closed.
    TrafficView* ShowTrafficView();
    TrafficView* TrafficWindow() const { return trafficView_; }
    // A log's text as it stands into a file the user names; a box says why it could not.
    void SaveLogAs(TMemo* memo);
    bool SaveLog(TMemo* memo, const String& path);

private:
    void CreateControls();
    void NameControls();
    void ShowPortStatus();
    void ApplyStartOptions();
    void RunUnattended();
    // The poll the command line asked for, once.
    void StartPollOnce();
    std::function<void()> startPoll_;
    void RunScanUnattended();
    // The scan the command line asked for, once.
    void StartScanOnce();
    std::function<void()> startScan_;
    // Function-code commands refuse a closed port in the status label.
    bool RefuseClosedPort();
    void SendReadRequest(std::uint8_t function, TEdit* slave, TEdit* address, TEdit* quantity, TEdit* value);
    void SendSingleWrite(std::uint8_t function, TEdit* slave, TEdit* address, TEdit* value);
    std::unique_ptr<ReceivePoller> receiver_;
    std::unique_ptr<StartSettings> startSettings_;  // from the constructor to the create event
    std::unique_ptr<TrafficRecorder> traffic_;
    std::unique_ptr<PollRunner> poll_;
    std::unique_ptr<ScanRunner> scan_;
    modbus::ReadsAsked reads_;
    QPointer<TrafficView> trafficView_;
    TrafficPlace trafficPlace_;  // where the traffic view stood in the last run
    void AddLogMenus();
};

extern TForm1* Form1;
