#include "window/ScanRunner.h"

#include "modbus/Requests.h"
#include "modbus/Traffic.h"
#include "vcl/Events.h"
#include "vcl/UserActions.h"
#include "window/Transmit.h"
#include "window/Unit1.h"
#include "window/WakeAt.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {

QString T(const char* source)
{
    return QCoreApplication::translate("Scan", source);
}

constexpr std::uint16_t kMaxRegisters = 125, kMaxBits = 2000;

// The byte count of a good reply to the probe.
int ReplyBytes(const ScanRequest& request)
{
    return modbus::ReplyByteCount({0, request.function, request.address, request.quantity});
}

bool WholeNumber(const QString& text, int min, int max, int& value)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < min || n > max || text.trimmed() != text || text.startsWith(u'+')) return false;
    value = n;
    return true;
}

}  // namespace

std::uint32_t DefaultProbeTimeoutMs(const ScanRequest& request, int rate, double bitsPerCharacter)
{
    const int bytes = 5 + ReplyBytes(request);
    const double lineMs = rate > 0 ? bytes * bitsPerCharacter * 1000.0 / rate : 0;
    const double ms = std::ceil(lineMs) + 50;
    return std::uint32_t(std::clamp(ms, double(ScanLoop::kMinTimeoutMs), double(ScanLoop::kMaxTimeoutMs)));
}

namespace {

// FROM-TO, or one address.
bool ScanRangeWithin(const QString& part, ScanRequest& request)
{
    const int dash = int(part.indexOf(u'-'));
    int from = 0, to = 0;
    if (dash < 0) {
        if (!WholeNumber(part, ScanLoop::kMinAddress, ScanLoop::kMaxAddress, from)) return false;
        to = from;
    } else if (!WholeNumber(part.left(dash), ScanLoop::kMinAddress, ScanLoop::kMaxAddress, from) ||
               !WholeNumber(part.mid(dash + 1), ScanLoop::kMinAddress, ScanLoop::kMaxAddress, to) || to < from) {
        return false;
    }
    request.from = from;
    request.to = to;
    return true;
}

}  // namespace

bool ParseScanRange(const QString& text, ScanRequest& request)
{
    ScanRequest parsed = request;
    const int at = int(text.indexOf(u'@'));
    const QString range = at < 0 ? text : text.left(at);
    if (!range.isEmpty() && !ScanRangeWithin(range, parsed)) return false;
    if (at >= 0) {
        parsed.rates.clear();
        for (const QString& part : text.mid(at + 1).split(u',')) {
            int rate = 0;
            if (!WholeNumber(part, 1, 4'000'000, rate)) return false;
            parsed.rates.push_back(rate);
        }
    }
    request = parsed;
    return true;
}

QString ScanCsvLine(const ScanFind& find)
{
    QString answer = QStringLiteral("reply");
    if (find.exception) {
        answer = QStringLiteral("exception ") + QStringLiteral("%1").arg(find.code, 2, 16, QLatin1Char('0')).toUpper();
        if (const char* name = modbus::ExceptionName(find.code); *name) answer += u' ' + QLatin1String(name);
    }
    return QStringLiteral("%1,%2,%3,%4")
        .arg(find.address)
        .arg(find.rate)
        .arg(modbus::TrafficLog::Millis(find.replyUs))
        .arg(answer);
}

ScanRunner::ScanRunner(TForm1& form)
    : form_(form),
      loop_({[] { return std::int64_t(MonotonicMicros()); },
             [this](std::uint64_t token, int address) { Probe(token, address); },
             [this](int rate) { return SetRate(rate); }, [this](std::int64_t atUs) { WakeAt(wake_, atUs); },
             [this](const ScanFind& find) {
                 found_.push_back(find);
                 if (OnChange) OnChange();
             },
             [this] { Finished(); }})
{
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake_, &QTimer::timeout, [this] {
        Dispatch([this] {
            // The record gives up at the same moment: its NONE row comes before the next probe.
            form_.Traffic().Expire();
            // A reply that is arriving at the deadline is waited for, as the record waits, a
            // little: an endless stream of bytes does not hold the scan.
            std::uint64_t deadline = 0;
            constexpr int kRecheckMs = 2;
            constexpr std::int64_t kGraceUs = 200'000;
            if (loop_.Busy() && probeRow_ && form_.Traffic().Log().ReplyDeadline(deadline) &&
                std::int64_t(MonotonicMicros()) < std::int64_t(deadline) + kGraceUs) {
                wake_.start(kRecheckMs);
                return;
            }
            loop_.Wake();
        });
    });
}

QString ScanRunner::Start(const ScanRequest& request)
{
    if (loop_.Running()) return {};
    TZuCommDevice& port = *form_.ZuCommDevice1;
    if (port.State() != PortState::Open) return QStringLiteral("请首先打开串口!");
    // Its requests would be taken for the probes' and the probes' replies for its own.
    if (form_.Poll().Running()) return T(QT_TRANSLATE_NOOP("Scan", "A poll is running: stop it first!"));
    if (request.from < ScanLoop::kMinAddress || request.to > ScanLoop::kMaxAddress || request.from > request.to)
        return T(
            QT_TRANSLATE_NOOP("Scan", "The addresses must run from 1 to 247, the first no greater than the last!"));
    if (request.function < 0x01 || request.function > 0x04)
        return T(QT_TRANSLATE_NOOP("Scan", "The probe must be a read: 01H, 02H, 03H or 04H!"));
    const std::uint16_t most = modbus::IsBitRead(request.function) ? kMaxBits : kMaxRegisters;
    if (request.quantity < 1 || request.quantity > most || request.address + request.quantity > 65536)
        return T(QT_TRANSLATE_NOOP("Scan", "The probe's quantity must be from 1 to %1, within the 65536 addresses!"))
            .arg(most);
    if (request.timeoutMs &&
        (*request.timeoutMs < ScanLoop::kMinTimeoutMs || *request.timeoutMs > ScanLoop::kMaxTimeoutMs))
        return T(QT_TRANSLATE_NOOP("Scan", "The timeout must be from 10 to 5000 ms!"));
    if (request.retries < 0 || request.retries > ScanLoop::kMaxRetries)
        return T(QT_TRANSLATE_NOOP("Scan", "The retries must be from 0 to 3!"));
    for (int rate : request.rates)
        if (rate <= 0) return T(QT_TRANSLATE_NOOP("Scan", "A rate must be a whole number of bit/s!"));
    request_ = request;
    rates_ = request.rates.empty() ? std::vector<int>{port.BaudRate()} : request.rates;
    const double bits = BitsPerCharacter(port.DataBits(), port.Parity(), port.StopBits());
    timeouts_.clear();
    for (int rate : rates_) timeouts_.push_back(request.timeoutMs.value_or(DefaultProbeTimeoutMs(request, rate, bits)));
    ownRate_ = port.BaudRate();
    found_.clear();
    completed_ = false;
    mine_ = 0;
    probeRow_.reset();
    stopped_.clear();
    form_.Receiver().SetScanning(true);
    ScanLoop::Plan plan;
    plan.from = request.from;
    plan.to = request.to;
    plan.rates = rates_;
    plan.timeoutMs = timeouts_;
    plan.retries = request.retries;
    loop_.Start(plan);
    if (OnChange) OnChange();
    // The first rate refused: it never began.
    if (!loop_.Running() && !completed_) return stopped_;
    return {};
}

bool ScanRunner::SetRate(int rate)
{
    TZuCommDevice& port = *form_.ZuCommDevice1;
    const auto at = std::find(rates_.begin(), rates_.end(), rate);
    // The record gives up on a probe's reply when the scan does: its NONE row is the probe's.
    form_.Traffic().SetProbeTimeoutMs(timeouts_[std::size_t(at - rates_.begin())]);
    if (port.BaudRate() == rate) return true;
    try {
        port.SetBaudRate(rate);
    } catch (const Exception& e) {
        stopped_ = T(QT_TRANSLATE_NOOP("Scan", "The port did not take %1 bit/s: %2")).arg(rate).arg(e.Message());
        return false;
    } catch (...) {
        stopped_ = T(QT_TRANSLATE_NOOP("Scan", "The port did not take %1 bit/s: %2")).arg(rate).arg(QString());
        return false;
    }
    if (port.State() == PortState::Open) return true;
    stopped_ = QStringLiteral("请首先打开串口!");
    return false;
}

// As a click does: through the gate, as a frame of its own.
void ScanRunner::Probe(std::uint64_t token, int address)
{
    UserActions().Run([this, token, address] {
        if (!loop_.Wants(token)) return;
        if (form_.ZuCommDevice1->State() != PortState::Open) {
            stopped_ = QStringLiteral("请首先打开串口!");
            return loop_.Ran(token, ScanLoop::Outcome::Failed);
        }
        const std::uint8_t start[2] = {std::uint8_t(request_.address >> 8), std::uint8_t(request_.address)};
        const modbus::ShortFrame frame =
            modbus::BuildReadRequest(std::uint8_t(address), request_.function, start, request_.quantity);
        const std::uint64_t handed = form_.Traffic().Handed();
        mine_ = handed + 1;
        probeRow_.reset();
        leftEarly_ = false;
        sending_ = true;
        try {
            SendFrame(frame.data(), std::uint8_t(frame.size()));
        } catch (...) {
            sending_ = false;
            loop_.Ran(token, ScanLoop::Outcome::Failed);
            throw;  // shown once, as a click shows it
        }
        sending_ = false;
        if (form_.Traffic().Handed() == handed) {
            stopped_ = T(QT_TRANSLATE_NOOP("Scan", "The port took nothing of the probe: its output is full"));
            return loop_.Ran(token, ScanLoop::Outcome::Failed);
        }
        loop_.Ran(token, ScanLoop::Outcome::Sent);
        if (leftEarly_) {
            std::uint64_t deadline = 0;
            if (form_.Traffic().Log().ReplyDeadline(deadline)) loop_.RequestLeft(std::int64_t(deadline));
        }
        if (OnChange) OnChange();
    });
}

void ScanRunner::Row(std::size_t index)
{
    // While the probe is being sent, the loop still holds it: its frame may be logged then.
    if (!loop_.Busy() && !sending_) return;
    const modbus::TrafficLog& log = form_.Traffic().Log();
    const modbus::TrafficRow& row = log.Row(index);
    if (row.direction == modbus::TrafficDirection::Sent) {
        if (form_.Traffic().Logged() != mine_) return;
        probeRow_ = index;
        // A frame can leave before its send is over: it is told once the probe has been.
        std::uint64_t deadline = 0;
        if (sending_)
            leftEarly_ = true;
        else if (log.ReplyDeadline(deadline))
            loop_.RequestLeft(std::int64_t(deadline));
        return;
    }
    // The probe's own reply only: not another request's, nor an echo of the probe.
    if (row.direction != modbus::TrafficDirection::Received || row.replyUs < 0 ||
        (row.flags & (modbus::TrafficRow::kLate | modbus::TrafficRow::kTheirs)) || !probeRow_ ||
        row.request != *probeRow_ + 1)
        return;
    const std::uint8_t* reply = log.Bytes(row);
    const bool crcBad = row.flags & modbus::TrafficRow::kCrcBad;
    // A good frame from another address, of another function, or of another length than the
    // probe's reply (the probe's own echo) is none of the probe's.
    const bool exception = row.length >= 2 && (reply[1] & 0x80);
    const int count = ReplyBytes(request_);
    const bool shaped = exception ? row.length == 5 : row.length == 5 + count && reply[2] == count;
    if (!crcBad && (row.length < 3 || reply[0] != std::uint8_t(loop_.Address()) ||
                    (reply[1] & 0x7F) != request_.function || !shaped))
        return;
    loop_.ReplyCame(row.replyUs, crcBad, row.flags & modbus::TrafficRow::kException, row.length >= 3 ? reply[2] : 0);
    if (OnChange) OnChange();
}

void ScanRunner::Finished()
{
    completed_ = !loop_.Cancelled() && loop_.Done() == loop_.Total();
    if (loop_.Cancelled()) stopped_ = T(QT_TRANSLATE_NOOP("Scan", "The scan was cancelled"));
    form_.Receiver().SetScanning(false);
    // The port gets its own rate back, open or not; a refusal leaves it as it is.
    TZuCommDevice& port = *form_.ZuCommDevice1;
    if (port.BaudRate() != ownRate_) {
        try {
            port.SetBaudRate(ownRate_);
        } catch (...) {
        }
    }
    form_.Traffic().SetProbeTimeoutMs(std::nullopt);
    if (OnChange) OnChange();
    if (OnFinished) OnFinished();
}
