#pragma once
// The traffic window's poll panel: which request, how often and how many times, Start and Stop,
// the live statistics, the values of the last reply as numbers in each group's format, and the
// chart of the chosen ones.

#include "modbus/Values.h"
#include "vcl/System.h"

#include <QWidget>

class ChartView;
class PollRunner;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;
class TrafficRecorder;

class PollPanel : public QWidget {
public:
    PollPanel(PollRunner& runner, TrafficRecorder& recorder, QWidget* parent);

    QComboBox* Request() const { return request_; }
    QSpinBox* Interval() const { return interval_; }
    QSpinBox* Count() const { return count_; }
    QCheckBox* UntilStopped() const { return untilStopped_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* StopButton() const { return stop_; }
    QLabel* Cycles() const { return cycles_; }
    QLabel* Statistics() const { return stats_; }
    QListWidget* ValueList() const { return values_; }
    QComboBox* FormatOf(std::uint8_t function) const { return formats_[function - 1]; }
    ChartView* Chart() const { return chart_; }

    void StartPoll();
    void StopPoll();
    // The statistics as shown, onto the clipboard.
    void CopyStatistics();
    // Shows what the poll has now; what calls for it comes at most every 100 ms.
    void Refresh();
    // The chart into a file of the user's naming.
    void SaveChartPng();
    void SaveChartCsv();
    bool SaveChartPng(const String& path);

    // A group's format was changed by the user: the view's decoding follows.
    std::function<void()> OnFormatChanged;

    // The statistics' text as shown.
    QString StatisticsText() const;

private:
    void Due();
    void ShowValues();
    void ChooseFormat(std::uint8_t function, int index);
    void ChartedChanged();

    PollRunner& runner_;
    TrafficRecorder& recorder_;
    QComboBox* request_;
    QSpinBox* interval_;
    QSpinBox* count_;
    QCheckBox* untilStopped_;
    QPushButton* start_;
    QPushButton* stop_;
    QLabel* cycles_;
    QLabel* stats_;
    QPushButton* copy_;
    QComboBox* formats_[4];
    QLabel* asked_;
    QListWidget* values_;
    ChartView* chart_;
    QComboBox* span_;
    QPushButton* pause_;
    QTimer* due_;
    bool filling_ = false;  // the list is being filled: its checks are not the user's
};

// The name of a value format as offered, in the user's language.
QString ValueChoiceName(modbus::ValueChoice choice);
