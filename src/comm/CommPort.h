#pragma once
// The serial-port component without its dialog: a port on termios, a reader and a writer thread
// of its own behind two queues, and non-blocking Read and Write for the GUI thread. Nothing here
// needs a widget.

#include "comm/CommError.h"
#include "comm/LineSettings.h"
#include "comm/PortsSection.h"
#include "vcl/System.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum TBaudRate {
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};

constexpr int kBaudRateCount = 15;
extern const int BaudRates[kBaudRateCount];

constexpr int kMinQueueSize = 4096;
constexpr int kDefaultQueueSize = 8192;

struct CommLink;
class LineBackend;
class ReturnWatch;
class QSocketNotifier;
class QTimer;

// A port's life: opening while its connection is made (a network port), open, its line lost
// with bytes still to be read, and after that waiting for the device (or the server) to come
// back, or closed.
enum class PortState { Closed, Opening, Open, Lost, Waiting };

// What the port's line did, for a record of it: opened, closed by the program's hand, lost (with
// LostCause() where it is known why), tried again (a network port, once its wait begins), back
// after a loss, and its rate or character framing changed while open.
enum class LineEvent { Opened, Closed, Lost, Retrying, Back, Settings };

class TCommPort : public QObject, public TObject {
public:
    explicit TCommPort(QObject* owner);
    ~TCommPort() override;

    // How many times the port has been opened: tells one open's bytes from the next one's.
    unsigned Opens() const { return opens_; }
    // Lost as soon as the threads know it, with or without an event loop.
    PortState State() const;
    // Why the last line lost went (a server that takes nothing, a connection the server closed),
    // once it has been let go; empty where nothing tells, and from the next open on.
    String LostCause() const { return lostCause_; }
    // True exactly while the port is open, its line lost or not. Only asks: the port changes
    // state in SetActive, in the setters that close it, and by itself when its line is lost and
    // what came before has been read (looked at every 100 ms), and when the device is back.
    bool Active() const { return state_ == PortState::Open || state_ == PortState::Lost; }
    // Opens with the current settings, or closes; raises EComm32Error on failure. A lost line
    // is let go at once, whatever it still holds. A network port is Opening when this returns,
    // and what becomes of it is only its state: StartOpen tells.
    void SetActive(bool active);
    // What an open says once it is over: none when the port is open, else why it is not.
    using OpenDone = std::function<void(const EComm32Error* failure)>;
    // Opens with the current settings, then calls `done`: before it returns for a terminal, and
    // from the event loop once the connection is made or has failed for a network port, which is
    // Opening meanwhile. A close or a change of port meanwhile ends the open, and `done` is not
    // called. Raises nothing.
    void StartOpen(OpenDone done);
    // While an open waits for its connection, or a setting for the server's answer: how long it
    // takes at the most from now, in ms; 0 when nothing is pending.
    int PendingMs() const;
    // Called from the event loop once what was pending is over, whatever became of it. Opening
    // and settling take an event loop, as the watch for a lost line does.
    std::function<void()> OnSettled;
    // A setting the other side of the line did not confirm, told from the event loop: the port
    // stays open with what that side has.
    std::function<void(const EComm32Error& refusal)> OnSettingRefused;

    int PortNo() const { return portNo_; }
    // Closes the port; a number of 0 or less leaves the name as it was.
    void SetPortNo(int n);
    String PortName() const { return portName_; }
    // Closes the port, even when the name is the same.
    void SetPortName(const String& name);

    // The index of the rate in BaudRates; br115200 for a rate outside the table.
    int Baud() const;
    // The rate of that entry; an index outside the table sets 115200.
    void SetBaud(int index);
    int BaudRate() const { return line_.baud; }
    void SetBaudRate(int rate);

    TParity Parity() const { return line_.parity; }
    void SetParity(TParity parity);
    int DataBits() const { return line_.dataBits; }
    void SetDataBits(int bits);
    TStopBits StopBits() const { return line_.stopBits; }
    void SetStopBits(TStopBits stop);
    TFlowControl FlowControl() const { return line_.flow; }
    void SetFlowControl(TFlowControl flow);

    int AutoAnswer() const { return autoAnswer_; }
    void SetAutoAnswer(int value) { autoAnswer_ = value; }

    int InBufSize() const { return inBufSize_; }
    void SetInBufSize(int size);  // raises code 1 when the size cannot be had
    int OutBufSize() const { return outBufSize_; }
    void SetOutBufSize(int size);

    // Up to count waiting bytes, oldest first; never waits. 0 while closed. With `arrivals`, the
    // tick (GetTickCount) at which each byte came in. A device lost while open (a pulled USB
    // adapter) still gives the bytes it sent before. With `stamps`, each byte's arrival in
    // microseconds of the monotonic clock (MonotonicMicros), as the reader took it off the line.
    int Read(void* buffer, int count, std::uint32_t* arrivals = nullptr, std::uint64_t* stamps = nullptr);
    // Queues up to count bytes for the writer and returns how many were taken; never waits.
    // Nothing is taken once the line is lost. A Write that takes bytes gets the next mark, given
    // in `mark` (0 for one that took none): the mark its SentTimes carry.
    int Write(const void* buffer, int count, std::uint64_t* mark = nullptr);

    // When the bytes of a Write went onto the line: its first when the writer handed it to the
    // system, its last once the system had nothing left of it to send (MonotonicMicros).
    struct SentTimes {
        std::uint64_t mark;
        std::uint64_t firstUs, lastUs;
    };
    // The mark of the newest Write that took bytes in this open; 0 before the first.
    std::uint64_t LastWriteMark() const;
    // The times of the Writes whose last byte has left since the last call, oldest first; none
    // while closed. With `leftBy`, also those that had begun to leave by then: a frame received
    // since shows they are gone, and their last byte is timed at `leftBy` at the latest. A time
    // of 0 will never be known (what a smaller output queue dropped, or had waiting). A line that
    // goes away loses the times of what was still leaving.
    void TakeSentTimes(std::vector<SentTimes>& times, std::uint64_t leftBy = 0);

    // The arrival ticks of up to count bytes that wait for Read, oldest first, without taking
    // them; 0 while closed.
    int PeekArrivals(std::uint32_t* arrivals, int count) const;
    // Whether bytes have come that are not in the input queue yet: still in the system's buffer,
    // or in the reader's hands. They are arriving now. Asked before PeekArrivals, a byte on its
    // way is seen by one or the other.
    bool BytesArriving() const;

    // Bytes waiting in the input queue for Read, and in the output queue for the writer.
    int InQueueCount() const;
    int OutQueueCount() const;

    // Where the user's Ports section comes from: asked once at each open, and once each time the
    // settings dialog opens; none while empty. The component never reads the settings file.
    std::function<PortMapping()> PortMapSource;
    PortMapping PortMap() const { return PortMapSource ? PortMapSource() : PortMapping(); }
    // Where the settings dialog stores the options of the ports it changed, as those ports'
    // option lines, all or none; raises what the store raises. None: the dialog offers no options.
    std::function<void(const std::map<int, PortOptions>& changed)> PortOptionsSink;
    // The silence that ends a frame at a rate and a character length, given a port's own (none:
    // the default): what the settings dialog tells of a silence. None: the silence as given.
    std::function<std::uint32_t(int baud, double bitsPerCharacter, std::optional<std::uint32_t> silenceMs)> SilenceRule;

    // A port whose device went away while open (a pulled USB adapter) opens again by itself,
    // with the settings in force then, once the same device is back: a new device at the path
    // of the user's Ports entry (such as a /dev/serial/by-id name), or under a built-in kernel
    // name (/dev/ttyUSB0) a device with the USB identity of the one that went, where sysfs has
    // one. A network port whose connection dropped is tried again every second. Any SetActive,
    // or a change of port, ends the wait. Then OnReturn is called.
    bool WaitingForDevice() const { return state_ == PortState::Waiting; }
    std::function<void()> OnReturn;
    // Bytes have come in, for a port whose framing is not by ticks or that was asked to wake on
    // arrival: from the event loop, once for any number of them.
    std::function<void()> OnBytesArrived;
    // Whether OnBytesArrived is called under the ticks' framing too, for as long as it is asked
    // (a scan that ends each probe at its reply's last byte); it lasts across opens.
    void SetWakeOnArrival(bool wake);
    bool WakesOnArrival() const { return wakeOnArrival_ || options_.framing != PortFraming::Ticks; }
    // Each event of the line as it happens, on the component's own thread.
    std::function<void(LineEvent)> OnLineEvent;
    // The device or the server the last open reached.
    String OpenedPath() const;
    // Whether that was a server: its line is a connection.
    bool OverNetwork() const;

    // What comm alone sees of the port: what its last open found (comm/CommPort_p.h).
    struct Internals;
    // The options in force since the last open.
    const PortOptions& Options() const { return options_; }
    // The port's own silence that ends a frame, before what its line needs; none: the default.
    std::optional<std::uint32_t> SilenceMs() const
    {
        return options_.silenceMs ? std::optional<std::uint32_t>(std::uint32_t(*options_.silenceMs)) : std::nullopt;
    }

    // Called when the port, open and its line not lost, is about to close by the program's own
    // hand (SetActive(false), a change of port); what waits can still be read then. Not when
    // the component goes.
    std::function<void()> BeforeClose;

private:
    struct PendingOpen;
    std::shared_ptr<CommLink> NewLink() const;
    // Opens a terminal, or starts a network port's connection; raises what fails at once.
    void Open();
    // What an open of the port as it is set now starts with: the line asked of its backend.
    std::unique_ptr<PendingOpen> Begin();
    // The line is there, or says why not: the threads start and the port is open.
    void Complete(PendingOpen& pending);
    // Calls `over` from the event loop once `fd` is readable: the end of what is pending.
    void WatchPending(int fd, void (TCommPort::*over)());
    // A line not ready at once is finished from the event loop.
    void AwaitLine(std::unique_ptr<PendingOpen> pending);
    void FinishPending();
    // Drops what is pending; true when there was something.
    bool EndPending();
    void ArmDeadline(std::chrono::steady_clock::time_point until);
    void CheckSettled();
    void StartThreads(const std::shared_ptr<CommLink>& link);
    void Commit(PendingOpen& pending);
    void Close();
    // The same after BeforeClose.
    void CloseByHand();
    // One line setting, applied at once while the port is open.
    template <class T> void SetLine(T LineSettings::*member, T value);
    void ApplyLineIfOpen();
    // An event for settings the line has now that the last one did not tell of.
    void TellSettings();
    bool LineLost() const;
    void ReleaseLostLink();
    void LineWentAway();
    void CheckLost();
    static void DropNotifier(QSocketNotifier*& notifier);
    void WatchForReturn();
    void StopWatching();
    void TryAgain();
    void Returned();

    PortState state_ = PortState::Closed;
    std::unique_ptr<Internals> in_;
    PortOptions options_;
    std::shared_ptr<CommLink> link_;  // while open or lost
    QSocketNotifier* lostNotifier_ = nullptr;
    QSocketNotifier* arrivedNotifier_ = nullptr;  // under a framing by the bytes' own moments
    QTimer* lostCheck_ = nullptr;
    int lostChecks_ = 0;
    String lostCause_;
    ReturnWatch* returnWatch_ = nullptr;
    // Looks of the watch left out, and how many the last wait left out: a device back but held
    // by another program is looked for less often each time.
    int checksToSkip_ = 0, lastSkip_ = 0;
    int holderScans_ = 0;
    const LineBackend* backend_ = nullptr;      // of the last open
    std::unique_ptr<PendingOpen> pendingOpen_;  // while Opening, or a try while Waiting
    bool settling_ = false;                     // a setting asked of the server, not answered yet
    std::chrono::steady_clock::time_point pendingUntil_;
    QSocketNotifier* pendingNotifier_ = nullptr;  // the connection's end, or the server's answer
    QTimer* pendingDeadline_ = nullptr;
    unsigned opens_ = 0;
    int portNo_ = 1;
    String portName_ = QStringLiteral("COM1");
    LineSettings line_;
    LineSettings told_;  // the settings the last event of the line told of
    bool wakeOnArrival_ = false;
    int autoAnswer_ = 0;
    int inBufSize_ = kDefaultQueueSize;
    int outBufSize_ = kDefaultQueueSize;
};
