#pragma once
// The address scan of the main window: each probe is a read request of its own, sent as any
// frame is (the send log, the port, the traffic record) through the user's gate, and the
// traffic record tells how its exchange ended. Changing rates, the open port takes each in turn
// and gets its own back at the end; replies are cut by the Modbus grammar meanwhile.

#include "window/ScanLoop.h"

#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TForm1;

// What a scan asks: the addresses, the rates (none: the port's own), the probe, how long each
// probe waits (none: its longest reply's time on the line at each rate, plus 50 ms) and how
// often a silent address is asked again.
struct ScanRequest {
    int from = 1, to = 247;
    std::vector<int> rates;
    std::uint8_t function = 0x03;  // 01H, 02H, 03H or 04H
    std::uint16_t address = 0, quantity = 1;
    std::optional<std::uint32_t> timeoutMs;
    int retries = 0;
};

// The default timeout of a probe: its longest reply on the line at `rate`, with characters of
// `bitsPerCharacter`, plus 50 ms; clamped to what a scan takes.
std::uint32_t DefaultProbeTimeoutMs(const ScanRequest& request, int rate, double bitsPerCharacter);
// `FROM-TO`, `@RATE,RATE...`, both (`1-50@9600,19200`) or neither (empty): false for anything
// else, an address outside 1 to 247, or a rate that is not a whole positive number.
bool ParseScanRange(const QString& text, ScanRequest& request);
// A found device as a CSV line: address,rate,reply_ms,answer.
QString ScanCsvLine(const ScanFind& find);

class ScanRunner {
public:
    explicit ScanRunner(TForm1& form);
    ScanRunner(const ScanRunner&) = delete;
    ScanRunner& operator=(const ScanRunner&) = delete;

    // Starts with the port open; empty, or why it cannot (the port closed, a bad request).
    QString Start(const ScanRequest& request);
    void Cancel() { loop_.Cancel(); }
    bool Running() const { return loop_.Running(); }
    const ScanLoop& Loop() const { return loop_; }
    const std::vector<ScanFind>& Found() const { return found_; }
    // Whether the last scan ran to its end, not cancelled nor broken off; and why not.
    bool Completed() const { return completed_; }
    QString Stopped() const { return stopped_; }
    // The port's own rate, which it gets back at the end: what is saved while a scan runs.
    int OwnRate() const { return ownRate_; }

    // A row of the traffic record, as it is added.
    void Row(std::size_t index);

    // A probe done, a device found, or the end.
    std::function<void()> OnChange;
    std::function<void()> OnFinished;

private:
    void Probe(std::uint64_t token, int address);
    bool SetRate(int rate);
    void Finished();

    TForm1& form_;
    ScanRequest request_;
    ScanLoop loop_;
    QTimer wake_;
    std::vector<ScanFind> found_;
    std::vector<int> rates_;
    std::vector<std::uint32_t> timeouts_;
    int ownRate_ = 0;
    bool completed_ = false;
    QString stopped_;
    std::optional<std::size_t> probeRow_;  // the record's row of the probe under way
    std::uint64_t mine_ = 0;               // the record's number of the probe's frame
    bool sending_ = false;
    bool leftEarly_ = false;  // the probe's frame left while it was being sent
};
