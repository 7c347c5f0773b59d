/*
 * Builds the scan's form and connects it to a ScanRunner. StartScan gathers the widgets' values
 * through Request and passes them on; Show does the reverse. The runner's OnChange goes to Due,
 * where a single-shot timer gathers bursts into one Refresh, and Refresh sets the buttons, the
 * progress and the new rows of the list. The CSV text is built from the runner's finds and not
 * from the list, so copying or saving does not depend on what has been drawn.
 */
#include "window/ScanPanel.h"

#include "comm/CommPort.h"
#include "vcl/Dialogs.h"
#include "vcl/Events.h"
#include "window/TrafficView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Callers mark the literal with QT_TRANSLATE_NOOP under the context "Scan"; the lookup must use
// the same context, or the source text comes back untranslated.
QString T(const char* source)
{
    return QCoreApplication::translate("Scan", source);
}

constexpr int kRefreshMs = 100;
// The position in this table is the index in the function box, so Request and the quantity limit
// index it directly; reordering it also changes the function chosen at first.
const std::uint8_t kProbes[] = {0x03, 0x04, 0x01, 0x02};

QLabel* Buddy(const QString& text, QWidget* field, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

}  // namespace

ScanPanel::ScanPanel(ScanRunner& runner, TCommPort& port, QWidget* parent)
    : QWidget(parent), runner_(runner), port_(port)
{
    setObjectName(QStringLiteral("ScanPanel"));
    from_ = new QSpinBox(this);
    from_->setRange(ScanLoop::kMinAddress, ScanLoop::kMaxAddress);
    from_->setValue(ScanLoop::kMinAddress);
    to_ = new QSpinBox(this);
    to_->setRange(ScanLoop::kMinAddress, ScanLoop::kMaxAddress);
    to_->setValue(ScanLoop::kMaxAddress);
    to_->setAccessibleName(T(QT_TRANSLATE_NOOP("Scan", "Last address")));
    function_ = new QComboBox(this);
    for (std::uint8_t f : kProbes) function_->addItem(QStringLiteral("%1H").arg(f, 2, 16, QLatin1Char('0')));
    address_ = new QSpinBox(this);
    address_->setRange(0, 65535);
    quantity_ = new QSpinBox(this);
    // Set by hand for 03H: the first item became current before the connection below was made, so
    // no signal sets this limit.
    quantity_->setRange(1, 125);
    // 01H and 02H read single bits and may ask for 2000; 03H and 04H read registers and stop at
    // 125. Lowering the maximum also pulls the value down: 500 bits switched to 03H become 125.
    QObject::connect(function_, qOverload<int>(&QComboBox::currentIndexChanged), quantity_,
                     [this](int index) { quantity_->setMaximum(kProbes[index] <= 0x02 ? 2000 : 125); });
    timeout_ = new QSpinBox(this);
    timeout_->setRange(int(ScanLoop::kMinTimeoutMs), int(ScanLoop::kMaxTimeoutMs));
    timeout_->setValue(100);
    // Disabled here because the box below is ticked before its toggled signal is connected.
    timeout_->setEnabled(false);
    automatic_ = new QCheckBox(T(QT_TRANSLATE_NOOP("Scan", "Automatic")), this);
    automatic_->setChecked(true);
    automatic_->setToolTip(T(QT_TRANSLATE_NOOP("Scan", "The time the longest reply takes on the line, plus 50 ms")));
    QObject::connect(automatic_, &QCheckBox::toggled, timeout_, [this](bool on) { timeout_->setEnabled(!on); });
    retries_ = new QSpinBox(this);
    retries_->setRange(0, ScanLoop::kMaxRetries);
    start_ = new QPushButton(T(QT_TRANSLATE_NOOP("Scan", "Start")), this);
    start_->setAccessibleName(T(QT_TRANSLATE_NOOP("Scan", "Start the scan")));
    cancel_ = new QPushButton(T(QT_TRANSLATE_NOOP("Scan", "Cancel")), this);
    cancel_->setAccessibleName(T(QT_TRANSLATE_NOOP("Scan", "Cancel the scan")));
    QObject::connect(start_, &QPushButton::clicked, this, [this] { Dispatch([this] { StartScan(); }); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { Dispatch([this] { CancelScan(); }); });

    rates_ = new QListWidget(this);
    rates_->setAccessibleName(T(QT_TRANSLATE_NOOP("Scan", "Rates")));
    rates_->setFlow(QListView::LeftToRight);
    rates_->setWrapping(true);
    rates_->setResizeMode(QListView::Adjust);
    rates_->setSpacing(2);
    for (int rate : BaudRates) {
        auto* item = new QListWidgetItem(QString::number(rate), rates_);
        // The rate is kept as a number beside its text, for Request and Show to read back. Without
        // ItemIsSelectable a row can be ticked but not selected.
        item->setData(Qt::UserRole, rate);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(rate == port_.BaudRate() ? Qt::Checked : Qt::Unchecked);
    }
    rates_->setMaximumHeight(3 * rates_->fontMetrics().height() + 16);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ScanProgress"));
    // A range of 0 to 0 would turn the bar into Qt's moving busy indicator; 0 to 1 at 0 stays
    // empty until a scan has a total.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setTextVisible(true);
    progress_->setFormat(QString());

    found_ = new QTreeWidget(this);
    found_->setAccessibleName(T(QT_TRANSLATE_NOOP("Scan", "Devices found")));
    found_->setRootIsDecorated(false);
    found_->setUniformRowHeights(true);
    found_->setHeaderLabels({T(QT_TRANSLATE_NOOP("Scan", "Address")), T(QT_TRANSLATE_NOOP("Scan", "Rate")),
                             T(QT_TRANSLATE_NOOP("Scan", "Reply ms")), T(QT_TRANSLATE_NOOP("Scan", "Answer"))});
    const int digit = found_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    found_->header()->resizeSection(0, 9 * digit);
    found_->header()->resizeSection(1, 9 * digit);
    found_->header()->resizeSection(2, 10 * digit);
    copy_ = new QPushButton(T(QT_TRANSLATE_NOOP("Scan", "Copy")), this);
    copy_->setAccessibleName(T(QT_TRANSLATE_NOOP("Scan", "Copy the devices found")));
    save_ = new QPushButton(T(QT_TRANSLATE_NOOP("Scan", "Save as CSV...")), this);
    save_->setAccessibleName(T(QT_TRANSLATE_NOOP("Scan", "Save the devices found as CSV")));
    QObject::connect(copy_, &QPushButton::clicked, this, [this] { Dispatch([this] { CopyFound(); }); });
    QObject::connect(save_, &QPushButton::clicked, this, [this] { Dispatch([this] { SaveFoundAs(); }); });

    // Three short rows: the window may stand narrow beside the main one.
    auto* fields = new QGridLayout;
    fields->addWidget(Buddy(T(QT_TRANSLATE_NOOP("Scan", "Addresses:")), from_, this), 0, 0);
    fields->addWidget(from_, 0, 1);
    fields->addWidget(Buddy(T(QT_TRANSLATE_NOOP("Scan", "to")), to_, this), 0, 2);
    fields->addWidget(to_, 0, 3);
    fields->addWidget(Buddy(T(QT_TRANSLATE_NOOP("Scan", "Retries:")), retries_, this), 0, 4);
    fields->addWidget(retries_, 0, 5);
    fields->addWidget(Buddy(T(QT_TRANSLATE_NOOP("Scan", "Probe:")), function_, this), 1, 0);
    fields->addWidget(function_, 1, 1);
    fields->addWidget(Buddy(T(QT_TRANSLATE_NOOP("Scan", "at")), address_, this), 1, 2);
    fields->addWidget(address_, 1, 3);
    fields->addWidget(Buddy(T(QT_TRANSLATE_NOOP("Scan", "quantity")), quantity_, this), 1, 4);
    fields->addWidget(quantity_, 1, 5);
    fields->addWidget(Buddy(T(QT_TRANSLATE_NOOP("Scan", "Timeout (ms):")), timeout_, this), 2, 0);
    fields->addWidget(timeout_, 2, 1);
    fields->addWidget(automatic_, 2, 2, 1, 2);
    auto* run = new QHBoxLayout;
    run->addWidget(start_);
    run->addWidget(cancel_);
    fields->addLayout(run, 2, 4, 1, 2);
    // Column 6 holds nothing and takes the spare width, which keeps the fields together.
    fields->setColumnStretch(6, 1);
    auto* rates = new QHBoxLayout;
    rates->addWidget(Buddy(T(QT_TRANSLATE_NOOP("Scan", "Rates:")), rates_, this), 0, Qt::AlignTop);
    rates->addWidget(rates_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy_);
    buttons->addWidget(save_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(rates);
    layout->addWidget(progress_);
    layout->addWidget(found_, 1);
    layout->addLayout(buttons);

    due_ = new QTimer(this);
    due_->setSingleShot(true);
    due_->setInterval(kRefreshMs);
    QObject::connect(due_, &QTimer::timeout, this, [this] { Refresh(); });
    // The runner is not owned here, so its callback could come after the panel is gone; the
    // QPointer is null by then and the call does nothing. Assigning replaces whatever callback was
    // set before.
    runner_.OnChange = [self = QPointer<ScanPanel>(this)] {
        if (self) self->Due();
    };
    Refresh();
}

ScanRequest ScanPanel::Request() const
{
    ScanRequest request;
    request.from = from_->value();
    request.to = to_->value();
    // With no box ticked, rates stays empty; Show reads such a request as the port's present rate.
    for (int i = 0; i < rates_->count(); ++i)
        if (rates_->item(i)->checkState() == Qt::Checked)
            request.rates.push_back(rates_->item(i)->data(Qt::UserRole).toInt());
    request.function = kProbes[std::max(0, function_->currentIndex())];
    request.address = std::uint16_t(address_->value());
    request.quantity = std::uint16_t(quantity_->value());
    // Left unset, timeoutMs stands for the automatic timeout, and Show ticks the box from that.
    if (!automatic_->isChecked()) request.timeoutMs = std::uint32_t(timeout_->value());
    request.retries = retries_->value();
    return request;
}

void ScanPanel::Show(const ScanRequest& request)
{
    from_->setValue(request.from);
    to_->setValue(request.to);
    const std::vector<int> rates = request.rates.empty() ? std::vector<int>{port_.BaudRate()} : request.rates;
    for (int i = 0; i < rates_->count(); ++i) {
        const int rate = rates_->item(i)->data(Qt::UserRole).toInt();
        // Rates without a row in the list are dropped, so Request may return fewer than were given
        // here.
        rates_->item(i)->setCheckState(std::count(rates.begin(), rates.end(), rate) ? Qt::Checked : Qt::Unchecked);
    }
    // This comes before the quantity because the function sets its maximum: 2000 for 01H, set
    // while 03H is chosen, would be cut to 125. A function outside kProbes leaves the choice as it
    // was.
    for (int i = 0; i < int(std::size(kProbes)); ++i)
        if (kProbes[i] == request.function) function_->setCurrentIndex(i);
    address_->setValue(request.address);
    quantity_->setValue(request.quantity);
    automatic_->setChecked(!request.timeoutMs);
    if (request.timeoutMs) timeout_->setValue(int(*request.timeoutMs));
    retries_->setValue(request.retries);
}

void ScanPanel::StartScan()
{
    if (runner_.Running()) return;
    // The list and shown_ are reset together: with shown_ left at 5, the first five finds of the
    // new scan would get no row.
    found_->clear();
    shown_ = 0;
    const QString refused = runner_.Start(Request());
    if (!refused.isEmpty()) ShowMessage(refused);
    Refresh();
}

void ScanPanel::CancelScan()
{
    runner_.Cancel();
    Refresh();
}

void ScanPanel::Due()
{
    // A running timer is left alone: restarting it on each change would put the refresh off for as
    // long as changes keep coming.
    if (!due_->isActive()) due_->start();
}

void ScanPanel::Refresh()
{
    // A direct call covers whatever change was waiting, so the pending refresh is dropped.
    due_->stop();
    const ScanLoop& loop = runner_.Loop();
    const bool running = runner_.Running();
    start_->setEnabled(!running);
    cancel_->setEnabled(running);
    const std::uint64_t total = loop.Total();
    // Total is 0 until a plan with rates has been started; until then the constructor's empty bar
    // stays.
    if (total > 0) {
        progress_->setRange(0, int(std::min<std::uint64_t>(total, INT_MAX)));
        progress_->setValue(int(std::min(loop.Done(), total)));
        // Rounded up: 2,300,000 us shows as 3 s, and 0 appears only when the estimate itself is 0.
        const std::int64_t leftS = (loop.LeftUs() + 999'999) / 1'000'000;
        progress_->setFormat(running ? T(QT_TRANSLATE_NOOP("Scan", "%1 of %2 probes, about %3 s left"))
                                           .arg(loop.Done())
                                           .arg(total)
                                           .arg(leftS)
                                     : T(QT_TRANSLATE_NOOP("Scan", "%1 of %2 probes, %3 found"))
                                           .arg(loop.Done())
                                           .arg(total)
                                           .arg(runner_.Found().size()));
    }
    const std::vector<ScanFind>& found = runner_.Found();
    // Only finds past shown_ get a row, so rows already there keep their place and selection.
    for (; shown_ < found.size(); ++shown_) {
        // The columns are the CSV line's fields, which holds only while no field has a comma in
        // it.
        const QStringList columns = ScanCsvLine(found[shown_]).split(u',');
        auto* item = new QTreeWidgetItem(found_, columns);
        for (int c = 0; c < 3; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
}

QString ScanPanel::FoundCsv() const
{
    // Not passed through T: the column names stay the same in every language.
    QString text = QStringLiteral("address,rate,reply_ms,answer\n");
    for (const ScanFind& find : runner_.Found()) text += ScanCsvLine(find) + u'\n';
    return text;
}

void ScanPanel::CopyFound()
{
    QApplication::clipboard()->setText(FoundCsv());
}

// Takes the path as given and asks nothing; SaveFoundAs is the way in that prompts for one.
bool ScanPanel::SaveFound(const String& path)
{
    return SaveText(path, FoundCsv().toUtf8());
}

void ScanPanel::SaveFoundAs()
{
    const String path = PromptForSaveName(this, T(QT_TRANSLATE_NOOP("Scan", "Save the devices found")),
                                          QStringLiteral("devices.csv"), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty()) SaveFound(path);
}
