/*
 * Builds the poll's panel and keeps it in step with the runner. The user's choices become a
 * PollPlan in StartPoll; what comes back is read from the runner by Refresh, which fills the
 * buttons, statistics, value list and chart. The runner's change hook does not refresh directly
 * but goes through Due, which gathers bursts into one refresh. The ticks in the value list decide
 * what the chart draws, and filling_ keeps the panel's own edits of that list from being taken for
 * the user's.
 */
#include "window/PollPanel.h"

#include "vcl/Dialogs.h"
#include "vcl/Events.h"
#include "vcl/StdCtrls.h"
#include "window/ChartSamples.h"
#include "window/ChartView.h"
#include "window/PollRunner.h"
#include "window/TrafficRecord.h"
#include "window/TrafficView.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QString T(const char* source)
{
    return QCoreApplication::translate("Poll", source);
}

// Looks up words in the traffic view's translation context, so that the panel shares its wording
// for slaves, doubts and exceptions.
QString Traffic(const char* source)
{
    return QCoreApplication::translate("Traffic", source);
}

// The panel shows what the poll has at most this often.
constexpr int kRefreshMs = 100;

// Each key is named once here, for both its shortcut and the tooltip of its button.
const QKeySequence kStartKey(Qt::Key_F5);
const QKeySequence kStopKey(Qt::SHIFT | Qt::Key_F5);

// Before the first timed reply there is no time to show, and a dash keeps that apart from a real
// 0.
QString Millis(std::int64_t us, bool any)
{
    return any ? modbus::TrafficLog::Millis(us) : QStringLiteral("-");
}

}  // namespace

QString ValueChoiceName(modbus::ValueChoice choice)
{
    // Indexed by the number of the byte order, so the table must keep the order of that enum. Only
    // the 32-bit formats show it, as they are the ones made of two registers.
    static const char* const orders[] = {"ABCD", "CDAB", "BADC", "DCBA"};
    const QString order = QLatin1String(orders[int(choice.order)]);
    switch (choice.format) {
    case modbus::ValueFormat::Hex: return T(QT_TRANSLATE_NOOP("Poll", "hex"));
    case modbus::ValueFormat::Unsigned16: return T(QT_TRANSLATE_NOOP("Poll", "unsigned 16"));
    case modbus::ValueFormat::Signed16: return T(QT_TRANSLATE_NOOP("Poll", "signed 16"));
    case modbus::ValueFormat::Unsigned32: return T(QT_TRANSLATE_NOOP("Poll", "unsigned 32 %1")).arg(order);
    case modbus::ValueFormat::Signed32: return T(QT_TRANSLATE_NOOP("Poll", "signed 32 %1")).arg(order);
    case modbus::ValueFormat::Float32: return T(QT_TRANSLATE_NOOP("Poll", "float %1")).arg(order);
    case modbus::ValueFormat::Bits: return T(QT_TRANSLATE_NOOP("Poll", "bits"));
    }
    return {};
}

PollPanel::PollPanel(PollRunner& runner, TrafficRecorder& recorder, QWidget* parent)
    : QWidget(parent), runner_(runner), recorder_(recorder)
{
    setObjectName(QStringLiteral("PollPanel"));
    request_ = new QComboBox(this);
    // An item's place in the box is the number of its PollGroup, which StartPoll casts back. So
    // each group adds exactly one item, in order, even when its button has no group box to take a
    // title from.
    for (int g = 0; g < kPollGroupCount; ++g) {
        TButton* button = runner_.ButtonOf(PollGroup(g));
        auto* group = qobject_cast<QGroupBox*>(button->parentWidget());
        QString name = group ? group->title() : QString();
        if (PollGroup(g) == PollGroup::Free || PollGroup(g) == PollGroup::FreeCrc) name += u' ' + button->text();
        request_->addItem(name);
    }
    request_->setCurrentIndex(int(runner_.Plan().group));
    auto* requestLabel = new QLabel(T(QT_TRANSLATE_NOOP("Poll", "Request:")), this);
    requestLabel->setBuddy(request_);
    interval_ = new QSpinBox(this);
    // The limits are those PollLoop clamps to, so the interval shown is the one the loop can keep.
    // They go in before the value, because a new spin box holds 0 to 99 and would cut a longer
    // interval down.
    interval_->setRange(int(PollLoop::kMinIntervalMs), int(PollLoop::kMaxIntervalMs));
    interval_->setValue(int(runner_.Plan().intervalMs));
    interval_->setSingleStep(100);
    interval_->setAccelerated(true);
    auto* intervalLabel = new QLabel(T(QT_TRANSLATE_NOOP("Poll", "Interval (ms):")), this);
    intervalLabel->setBuddy(interval_);
    count_ = new QSpinBox(this);
    count_->setRange(1, int(PollLoop::kMaxCount));
    // A planned count of 0 means until stopped, which this box cannot hold as it starts at 1. The
    // check box below carries that meaning, and 100 is offered for when it is cleared.
    count_->setValue(runner_.Plan().count ? int(runner_.Plan().count) : 100);
    count_->setAccelerated(true);
    auto* countLabel = new QLabel(T(QT_TRANSLATE_NOOP("Poll", "Count:")), this);
    countLabel->setBuddy(count_);
    untilStopped_ = new QCheckBox(T(QT_TRANSLATE_NOOP("Poll", "Until stopped")), this);
    untilStopped_->setChecked(runner_.Plan().count == 0);
    // Done by hand once, since the check box was set before its signal was connected.
    count_->setEnabled(!untilStopped_->isChecked());
    QObject::connect(untilStopped_, &QCheckBox::toggled, count_, [this](bool on) { count_->setEnabled(!on); });
    start_ = new QPushButton(T(QT_TRANSLATE_NOOP("Poll", "Start")), this);
    start_->setToolTip(kStartKey.toString(QKeySequence::NativeText));
    stop_ = new QPushButton(T(QT_TRANSLATE_NOOP("Poll", "Stop")), this);
    stop_->setToolTip(kStopKey.toString(QKeySequence::NativeText));
    QObject::connect(start_, &QPushButton::clicked, this, [this] { Dispatch([this] { StartPoll(); }); });
    QObject::connect(stop_, &QPushButton::clicked, this, [this] { Dispatch([this] { StopPoll(); }); });
    // A shortcut does not follow its button's enabled state, so StartPoll can be called while a
    // poll runs and StopPoll while none does.
    auto* startKey = new QShortcut(kStartKey, this);
    // The key works wherever the focus is in the window, not just inside the panel.
    startKey->setContext(Qt::WindowShortcut);
    QObject::connect(startKey, &QShortcut::activated, this, [this] { Dispatch([this] { StartPoll(); }); });
    auto* stopKey = new QShortcut(kStopKey, this);
    stopKey->setContext(Qt::WindowShortcut);
    QObject::connect(stopKey, &QShortcut::activated, this, [this] { Dispatch([this] { StopPoll(); }); });
    cycles_ = new QLabel(this);
    cycles_->setObjectName(QStringLiteral("Cycles"));

    stats_ = new QLabel(this);
    stats_->setObjectName(QStringLiteral("PollStatistics"));
    stats_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The statistics make long lines; with the width ignored they do not force the window to grow
    // with them.
    stats_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    copy_ = new QPushButton(T(QT_TRANSLATE_NOOP("Poll", "Copy statistics")), this);
    QObject::connect(copy_, &QPushButton::clicked, this, [this] { Dispatch([this] { CopyStatistics(); }); });

    auto* formats = new QHBoxLayout;
    formats->addWidget(new QLabel(T(QT_TRANSLATE_NOOP("Poll", "Values as:")), this));
    // One box for each of the functions 1 to 4, kept at formats_[function - 1].
    for (std::uint8_t function = 1; function <= 4; ++function) {
        // A reference to the member pointer, so the assignment below fills formats_ itself.
        QComboBox*& combo = formats_[function - 1];
        combo = new QComboBox(this);
        const modbus::ValueChoice current = recorder_.Log().ValueChoiceOf(function);
        const std::vector<modbus::ValueChoice> choices = modbus::ValueChoices(function);
        // A choice's place in the box is its place in ValueChoices(function), which ChooseFormat
        // asks for again to turn the index back into a choice.
        for (std::size_t i = 0; i < choices.size(); ++i) {
            combo->addItem(ValueChoiceName(choices[i]));
            if (choices[i] == current) combo->setCurrentIndex(int(i));
        }
        auto* label = new QLabel(QStringLiteral("0%1H").arg(function), this);
        label->setBuddy(combo);
        combo->setAccessibleName(T(QT_TRANSLATE_NOOP("Poll", "%1 values as")).arg(label->text()));
        // This signal comes only when the user picks an item, so setting the current index from
        // code does not change the format.
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), this,
                         [this, function](int index) { ChooseFormat(function, index); });
        formats->addWidget(label);
        formats->addWidget(combo);
    }
    formats->addStretch(1);

    asked_ = new QLabel(this);
    asked_->setObjectName(QStringLiteral("Asked"));
    values_ = new QListWidget(this);
    values_->setAccessibleName(T(QT_TRANSLATE_NOOP("Poll", "Values")));
    values_->setToolTip(T(QT_TRANSLATE_NOOP("Poll", "Check up to 8 values to draw them on the chart")));
    // The list sends this for a new text or colour as well as for a tick, and ShowValues changes
    // all of these. Without the flag, each refresh with new values would set the charted values
    // again.
    QObject::connect(values_, &QListWidget::itemChanged, this, [this] {
        if (!filling_) ChartedChanged();
    });
    chart_ = new ChartView(runner_.Samples(), this);
    chart_->setAccessibleName(T(QT_TRANSLATE_NOOP("Poll", "Chart")));
    span_ = new QComboBox(this);
    // In the order of ChartView::Span, since the index is cast to it and back.
    for (const char* name : {QT_TRANSLATE_NOOP("Poll", "1 minute"), QT_TRANSLATE_NOOP("Poll", "10 minutes"),
                             QT_TRANSLATE_NOOP("Poll", "1 hour"), QT_TRANSLATE_NOOP("Poll", "All")})
        span_->addItem(T(name));
    span_->setCurrentIndex(int(chart_->CurrentSpan()));
    span_->setAccessibleName(T(QT_TRANSLATE_NOOP("Poll", "Time span")));
    QObject::connect(span_, qOverload<int>(&QComboBox::activated), this,
                     [this](int index) { chart_->SetSpan(ChartView::Span(index)); });
    pause_ = new QPushButton(T(QT_TRANSLATE_NOOP("Poll", "Pause")), this);
    pause_->setCheckable(true);
    // The button's checked state is the pause itself, and its text names what the next click does.
    QObject::connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        chart_->SetPaused(paused);
        pause_->setText(paused ? T(QT_TRANSLATE_NOOP("Poll", "Resume")) : T(QT_TRANSLATE_NOOP("Poll", "Pause")));
    });
    auto* png = new QPushButton(T(QT_TRANSLATE_NOOP("Poll", "Save as PNG...")), this);
    QObject::connect(png, &QPushButton::clicked, this, [this] { Dispatch([this] { SaveChartPng(); }); });
    auto* csv = new QPushButton(T(QT_TRANSLATE_NOOP("Poll", "Save as CSV...")), this);
    QObject::connect(csv, &QPushButton::clicked, this, [this] { Dispatch([this] { SaveChartCsv(); }); });

    auto* run = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{requestLabel, request_, intervalLabel, interval_, countLabel,
                                                      count_, untilStopped_, start_, stop_})
        run->addWidget(w);
    run->addSpacing(8);
    run->addWidget(cycles_, 1);
    auto* statistics = new QHBoxLayout;
    statistics->addWidget(stats_, 1);
    statistics->addWidget(copy_, 0, Qt::AlignTop);
    auto* list = new QVBoxLayout;
    list->setContentsMargins(0, 0, 0, 0);
    list->addWidget(asked_);
    list->addWidget(values_, 1);
    auto* listBox = new QWidget(this);
    listBox->setLayout(list);
    auto* chartBar = new QHBoxLayout;
    chartBar->addWidget(span_);
    chartBar->addWidget(pause_);
    chartBar->addStretch(1);
    chartBar->addWidget(png);
    chartBar->addWidget(csv);
    auto* chartColumn = new QVBoxLayout;
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->addWidget(chart_, 1);
    chartColumn->addLayout(chartBar);
    auto* chartBox = new QWidget(this);
    chartBox->setLayout(chartColumn);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(listBox);
    split->addWidget(chartBox);
    // Extra width goes to the chart; the list keeps its own.
    split->setStretchFactor(1, 1);
    split->setSizes({220, 700});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(run);
    layout->addLayout(statistics);
    layout->addLayout(formats);
    layout->addWidget(split, 1);

    // Single shot: a refresh happens only after something changed, and an idle poll costs nothing.
    due_ = new QTimer(this);
    due_->setSingleShot(true);
    due_->setInterval(kRefreshMs);
    QObject::connect(due_, &QTimer::timeout, this, [this] { Refresh(); });
    // The runner is not the panel's own and may call this hook after the panel is gone. The
    // guarded pointer is null by then, where a plain one would dangle.
    runner_.OnChange = [self = QPointer<PollPanel>(this)] {
        if (self) self->Due();
    };
    // Shows the runner's present state, as a poll may be under way before the panel is made.
    Refresh();
}

void PollPanel::Due()
{
    // A running timer is left alone. Starting it anew on each change would put the refresh off for
    // as long as changes come faster than 100 ms; as it is, changes at 0, 30 and 60 ms are shown
    // together at about 100 ms.
    if (!due_->isActive()) due_->start();
}

void PollPanel::StartPoll()
{
    PollPlan plan;
    plan.group = PollGroup(request_->currentIndex());
    plan.intervalMs = interval_->value();
    // 0 tells the loop to go on until stopped.
    plan.count = untilStopped_->isChecked() ? 0 : std::uint64_t(count_->value());
    // The scan's probes and their replies would be taken for the poll's.
    if (Form1->Scan().Running())
        return ShowMessage(T(QT_TRANSLATE_NOOP("Poll", "A scan is running: cancel it first!")));
    runner_.Start(plan);
    // At once rather than through Due, so that the buttons answer the click without delay.
    Refresh();
}

void PollPanel::StopPoll()
{
    runner_.Stop();
    Refresh();
}

// The text for both the label and the clipboard: counts on the first line, loss and reply times on
// the second, and a third for exceptions only when there were some.
QString PollPanel::StatisticsText() const
{
    const modbus::PollStats& s = runner_.Stats();
    QString text = T(QT_TRANSLATE_NOOP("Poll", "Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   "
                                               "Exceptions: %5   Late replies: %6   Late cycles: %7   Not sent: %8"))
                       .arg(s.requests)
                       .arg(s.replies)
                       .arg(s.missing)
                       .arg(s.crcErrors)
                       .arg(s.exceptions)
                       .arg(s.lateReplies)
                       .arg(s.lateCycles)
                       .arg(s.notSent);
    // Decides between real times and dashes for all six figures below, as they come from the same
    // set of reply times.
    const bool any = s.times.Count() > 0;
    // The lone percent sign after the first figure is not followed by a digit, so it stays as
    // text.
    text += u'\n' + T(QT_TRANSLATE_NOOP("Poll", "Loss: %1 %   Reply ms: last %2   min %3   avg %4   max %5   p95 %6"))
                        .arg(QString::number(s.LossPercent(), 'f', 1), Millis(s.times.Last(), any),
                             Millis(s.times.Min(), any), Millis(std::llround(s.times.Mean()), any),
                             Millis(s.times.Max(), any), Millis(s.times.Percentile(95), any));
    if (!s.exceptionCodes.empty()) {
        QStringList codes;
        for (const auto& [code, n] : s.exceptionCodes) {
            // A code without a known name gives an empty string, and the entry is then just the
            // code and its count: code 2 seen three times would read "02: 3".
            const char* name = modbus::ExceptionName(code);
            codes << QStringLiteral("%1%2: %3")
                         .arg(code, 2, 16, QLatin1Char('0'))
                         .arg(*name ? u' ' + Traffic(name) : QString())
                         .arg(n);
        }
        text += u'\n' + T(QT_TRANSLATE_NOOP("Poll", "Exceptions by code: %1")).arg(codes.join(QStringLiteral(", ")));
    }
    return text;
}

void PollPanel::CopyStatistics()
{
    // The text as shown comes first, in the user's language, then the statistics' own summary on a
    // line by itself.
    QApplication::clipboard()->setText(StatisticsText() + u'\n' + runner_.Stats().Summary() + u'\n');
}

void PollPanel::Refresh()
{
    // Everything is shown now, so a refresh still pending from Due would only repeat it.
    due_->stop();
    const bool running = runner_.Running();
    start_->setEnabled(!running);
    stop_->setEnabled(running);
    // Taken from the runner's plan, not from the boxes, which the user may have changed since the
    // start.
    const std::uint64_t count = runner_.Plan().count;
    cycles_->setText(count
                         ? T(QT_TRANSLATE_NOOP("Poll", "Cycles: %1 of %2")).arg(runner_.Loop().CyclesDone()).arg(count)
                         : T(QT_TRANSLATE_NOOP("Poll", "Cycles: %1")).arg(runner_.Loop().CyclesDone()));
    stats_->setText(StatisticsText());
    ShowValues();
    chart_->SamplesChanged();
}

void PollPanel::ShowValues()
{
    const std::vector<modbus::Value>& values = runner_.Values();
    if (!runner_.HasValues()) {
        asked_->clear();
        return;
    }
    const modbus::ReadRequest& asked = runner_.Asked();
    const QString range = modbus::AddressRange(asked);
    // The function is written as two hexadecimal digits: function 3 of slave 5 begins "slave 5:
    // 03", followed by the address range.
    QString head = Traffic(QT_TRANSLATE_NOOP("Traffic", "slave %1")).arg(asked.slave) +
                   QStringLiteral(": %1 %2").arg(asked.function, 2, 16, QLatin1Char('0')).arg(range);
    // Any doubt turns the values red below. A bad CRC is named as such, and any other doubt as a
    // wrong count.
    const bool doubtful = runner_.Doubt() != modbus::ReplyDoubt::None;
    if (runner_.Doubt() == modbus::ReplyDoubt::Crc)
        head += QStringLiteral(" (") + Traffic(QT_TRANSLATE_NOOP("Traffic", "CRC bad")) + u')';
    else if (doubtful)
        head += QStringLiteral(" (") + Traffic(QT_TRANSLATE_NOOP("Traffic", "not the count asked")) + u')';
    asked_->setText(head);
    // From here to the end of the method the list's change signals are the panel's own doing and
    // must not reach ChartedChanged.
    filling_ = true;
    // Rows are made anew only when their number changes. Otherwise they are updated in place,
    // which keeps the scroll position, the selection and the ticks through the many refreshes of a
    // running poll.
    if (values_->count() != int(values.size())) {
        values_->clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Made with the list as its parent, the item adds itself at the end and belongs to the
            // list, so clear() deletes it.
            auto* item = new QListWidgetItem(values_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const std::vector<int>& charted = runner_.Charted();
            // A check box appears only once an item has a check state, so the unticked rows need
            // theirs set too. The ticks come from the runner, because the old rows that held them
            // are gone.
            item->setCheckState(std::find(charted.begin(), charted.end(), int(i)) != charted.end() ? Qt::Checked
                                                                                                   : Qt::Unchecked);
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        QListWidgetItem* item = values_->item(int(i));
        const QString text = QStringLiteral("%1: %2").arg(values[i].address).arg(values[i].text);
        // Setting a text makes the list repaint the row even if nothing changed, so equal texts
        // are skipped.
        if (item->text() != text) item->setText(text);
        // An empty brush gives the row back the list's usual colour once a reply without doubt
        // follows.
        item->setForeground(doubtful ? QBrush(QColor(0xB0, 0x00, 0x00)) : QBrush());
    }
    filling_ = false;
}

// Reads the ticks from the top down and hands the runner the ticked rows in ascending order. A
// row's number is the place of its value in the reply.
void PollPanel::ChartedChanged()
{
    std::vector<int> places;
    for (int i = 0; i < values_->count(); ++i) {
        QListWidgetItem* item = values_->item(i);
        if (item->checkState() != Qt::Checked) continue;
        // The limit goes by row, not by the order of clicks: with rows 1 to 8 ticked, ticking row
        // 0 makes row 8 lose its tick.
        if (int(places.size()) == ChartSamples::kSeries) {
            // Taking the tick away sends itemChanged again, which would call this method from
            // within its own loop.
            filling_ = true;
            item->setCheckState(Qt::Unchecked);  // the chart draws no more
            filling_ = false;
            continue;
        }
        places.push_back(i);
    }
    runner_.SetCharted(places);
    chart_->SamplesChanged();
}

void PollPanel::ChooseFormat(std::uint8_t function, int index)
{
    const std::vector<modbus::ValueChoice> choices = modbus::ValueChoices(function);
    // Guards the lookup below, as the index comes from the combo box and the choices are fetched
    // anew.
    if (index < 0 || index >= int(choices.size())) return;
    // The choice is kept in the recorder's log, where the constructor also reads it, and not in
    // the panel.
    recorder_.Log().SetValueChoice(function, choices[std::size_t(index)]);
    // The chart's values are of the old format: it starts anew.
    if (runner_.HasValues() && runner_.Asked().function == function) runner_.SetCharted(runner_.Charted());
    if (OnFormatChanged) OnFormatChanged();
    Refresh();
}

// Encodes the picture in memory first, so that the file is written in one go by the same SaveText
// as the CSV, whose result is returned. The picture is the chart widget as it stands, with its
// present size, span and pause.
bool PollPanel::SaveChartPng(const String& path)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    chart_->grab().save(&buffer, "PNG");
    return SaveText(path, png);
}

void PollPanel::SaveChartPng()
{
    const String path = PromptForSaveName(this, T(QT_TRANSLATE_NOOP("Poll", "Save the chart")),
                                          QStringLiteral("chart.png"), QStringLiteral("PNG (*.png)"));
    // An empty name means the dialog was cancelled, and nothing is written.
    if (!path.isEmpty()) SaveChartPng(path);
}

void PollPanel::SaveChartCsv()
{
    const String path = PromptForSaveName(this, T(QT_TRANSLATE_NOOP("Poll", "Save the chart's values")),
                                          QStringLiteral("chart.csv"), QStringLiteral("CSV (*.csv)"));
    // The file holds all the chart's samples, not just the span on show, and those that came
    // during a pause too.
    if (!path.isEmpty()) SaveText(path, chart_->Csv());
}
