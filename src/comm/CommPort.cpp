// The port's state and settings: open or not, its name, its rate and framing, each applied at
// once to an open line (a server confirms them later).
#include "comm/CommPort.h"

#include "comm/CommLink.h"
#include "comm/CommPort_p.h"
#include "comm/NetworkLine.h"
#include "comm/PortNames.h"

#include <QSocketNotifier>
#include <chrono>

const int BaudRates[kBaudRateCount] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                       19200, 38400, 56000, 57600, 115200, 128000, 256000};

TCommPort::TCommPort(QObject* owner) : QObject(owner), in_(std::make_unique<Internals>()) {}

TCommPort::~TCommPort()
{
    try {
        Close();
    } catch (...) {
        // Destroying the component closes the port; a thread that would not stop is let go.
    }
}

PortState TCommPort::State() const
{
    return state_ == PortState::Open && LineLost() ? PortState::Lost : state_;
}

void TCommPort::SetActive(bool active)
{
    const bool waiting = state_ == PortState::Waiting;
    StopWatching();
    ReleaseLostLink();
    if (!active && waiting && OnLineEvent) OnLineEvent(LineEvent::Closed);  // the wait for its return ends
    if (!active && state_ == PortState::Opening) {
        Close();
        return;
    }
    if (active == (link_ != nullptr)) return;
    if (active)
        Open();
    else
        CloseByHand();
}

String TCommPort::OpenedPath() const
{
    return in_->opened.device.path;
}

void TCommPort::SetWakeOnArrival(bool wake)
{
    wakeOnArrival_ = wake;
    if (arrivedNotifier_) arrivedNotifier_->setEnabled(WakesOnArrival());
}

bool TCommPort::OverNetwork() const
{
    return IsNetworkPort(in_->opened.device.path);
}

void TCommPort::SetPortNo(int n)
{
    StopWatching();
    CloseByHand();
    portNo_ = n;
    if (n > 0) portName_ = QStringLiteral("COM%1").arg(n);
}

void TCommPort::SetPortName(const String& name)
{
    StopWatching();
    CloseByHand();
    portName_ = name;
    const int n = PortNumberOf(name);
    if (n > 0) portNo_ = n;
}

int TCommPort::Baud() const
{
    for (int i = 0; i < kBaudRateCount; ++i)
        if (BaudRates[i] == line_.baud) return i;
    return br115200;
}

void TCommPort::SetBaud(int index)
{
    SetBaudRate(index >= 0 && index < kBaudRateCount ? BaudRates[index] : BaudRates[br115200]);
}

void TCommPort::ApplyLineIfOpen()
{
    // A try under way took the settings before: the next one takes these.
    if (state_ == PortState::Waiting) EndPending();
    if (!link_ || LineLost()) return;  // a lost line takes no settings
    link_->characterNs = CharacterNs(line_);
    const int code = link_->line->Apply(line_);
    if (code != kSettling && code != 0) throw EComm32Error(code, portName_);
    TellSettings();
    if (code == kSettling) {
        // The server confirms them: the reader wakes this once it has answered.
        if (!settling_) {
            settling_ = true;
            WatchPending(link_->line->SettledFd(), &TCommPort::CheckSettled);
        }
        ArmDeadline(std::chrono::steady_clock::now() + kConnectDeadline);
    }
}

void TCommPort::TellSettings()
{
    // The flow control is not part of what a record shows of a line.
    const bool same = line_.baud == told_.baud && line_.dataBits == told_.dataBits && line_.parity == told_.parity &&
                      line_.stopBits == told_.stopBits;
    told_ = line_;
    if (!same && OnLineEvent) OnLineEvent(LineEvent::Settings);
}

template <class T> void TCommPort::SetLine(T LineSettings::*member, T value)
{
    line_.*member = value;
    ApplyLineIfOpen();
}

void TCommPort::SetBaudRate(int rate)
{
    SetLine(&LineSettings::baud, rate);
}

void TCommPort::SetParity(TParity parity)
{
    SetLine(&LineSettings::parity, parity);
}

void TCommPort::SetDataBits(int bits)
{
    SetLine(&LineSettings::dataBits, bits);
}

void TCommPort::SetStopBits(TStopBits stop)
{
    SetLine(&LineSettings::stopBits, stop);
}

void TCommPort::SetFlowControl(TFlowControl flow)
{
    SetLine(&LineSettings::flow, flow);
}
