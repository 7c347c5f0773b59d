#pragma once
// The poll of the main window: each cycle is a click of the chosen group's button, through the
// user's gate, and the traffic record tells how its exchange ended. The last reply's values
// and the chart's samples are kept here, for the traffic window to show.

#include "modbus/Values.h"
#include "vcl/System.h"
#include "window/ChartSamples.h"
#include "window/PollLoop.h"
#include "window/PollPlan.h"

#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class TButton;
class TForm1;

class PollRunner {
public:
    explicit PollRunner(TForm1& form);
    PollRunner(const PollRunner&) = delete;
    PollRunner& operator=(const PollRunner&) = delete;

    void Start(const PollPlan& plan);
    void Stop();
    bool Running() const { return loop_.Running(); }
    const PollPlan& Plan() const { return plan_; }
    const PollLoop& Loop() const { return loop_; }
    const modbus::PollStats& Stats() const { return loop_.Stats(); }
    void SetReplyTimeoutMs(std::uint32_t ms) { loop_.SetReplyTimeoutMs(ms); }

    // A run nobody watches: a cycle that cannot be sent says why on stderr.
    void SetUnattended(bool unattended) { unattended_ = unattended; }

    // A row of the traffic record, as it is added.
    void Row(std::size_t index);

    // The values of the poll's last reply, and what was asked of them.
    const std::vector<modbus::Value>& Values() const { return values_; }
    modbus::ReplyDoubt Doubt() const { return doubt_; }
    const modbus::ReadRequest& Asked() const { return asked_; }
    bool HasValues() const { return hasValues_; }

    // The values drawn over time, chosen by their place in Values(); at most kSeries.
    ChartSamples& Samples() { return samples_; }
    const std::vector<int>& Charted() const { return charted_; }
    void SetCharted(std::vector<int> places);

    // Something of the above changed: a reply, a count, the end.
    std::function<void()> OnChange;
    // The poll has ended: its count is done, it was stopped, or a cycle failed.
    std::function<void()> OnFinished;

    // The button a group's cycle clicks.
    TButton* ButtonOf(PollGroup group) const;

private:
    void Cycle(std::uint64_t token);
    PollLoop::Outcome Send();
    void Sample(bool good);
    void Changed();

    TForm1& form_;
    PollPlan plan_;
    PollLoop loop_;
    QTimer wake_;
    bool unattended_ = false;
    std::uint64_t mine_ = 0;         // the record's number of the frame the cycle sends
    bool sending_ = false;           // the cycle's click runs
    std::optional<bool> leftEarly_;  // its frame left meanwhile, and awaits a reply
    std::vector<modbus::Value> values_;
    modbus::ReplyDoubt doubt_ = modbus::ReplyDoubt::None;
    modbus::ReadRequest asked_;
    bool hasValues_ = false;
    ChartSamples samples_;
    std::vector<int> charted_ = {0};
};
