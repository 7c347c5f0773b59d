/*
 * Shows the traffic record as a table in a window of its own, above tabs for the poll and the
 * scan. The recorder's log owns the rows; the model tells Qt of a growing number of them, and the
 * table asks the model for each cell as it paints. A new row goes through RowAdded, which starts
 * two timers: one ends in CatchUp, which widens the Bytes column, announces the rows and scrolls,
 * the other in ShowCounts. The log may therefore be ahead of the model, and table code must take
 * its row numbers from the model's count. The window's corner is settled when it is shown, from
 * the place kept earlier or beside the owner.
 */
#include "window/TrafficView.h"

#include "vcl/Dialogs.h"
#include "vcl/Events.h"
#include "window/PollPanel.h"
#include "window/ScanPanel.h"
#include "window/TrafficRecord.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace {

// Looks the text up at run time, so a literal passed here is wrapped in QT_TRANSLATE_NOOP for the
// translation tools to find it.
QString T(const char* source)
{
    return QCoreApplication::translate("TrafficView", source);
}

// Handed to the log's Decoded as its translator; those texts have a context of their own,
// "Traffic".
QString Translated(const char* source)
{
    return QCoreApplication::translate("Traffic", source);
}

// How long the counts wait before they are shown again: rows may come fast.
constexpr int kCountsMs = 250;
// New rows are shown together, as often as the logs take theirs: a request and its reply in one
// paint.
constexpr int kRowsMs = 100;

}  // namespace

// QSaveFile writes beside the target and puts the new file in its place at commit, so a failed
// open, a short write or a failed commit leaves an existing file as it was. On failure the user
// has already been told when this returns false.
bool SaveText(const String& path, const QByteArray& text)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) return true;
    ShowMessage(T(QT_TRANSLATE_NOOP("TrafficView", "Cannot save %1: %2")).arg(path, file.errorString()));
    return false;
}

// Keeps a reference, so the log has to outlive the model. Rows already in the log count as shown
// from the start; the number is capped because Qt counts rows in int.
TrafficModel::TrafficModel(const modbus::TrafficLog& log, QObject* parent)
    : QAbstractTableModel(parent), log_(log), shown_(int(std::min<std::size_t>(log.Count(), INT_MAX)))
{
}

// The count last announced, not the log's: Qt allows it to change only between beginInsertRows and
// endInsertRows. A valid parent has no rows, as the table is flat.
int TrafficModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shown_;
}

int TrafficModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

// Announces in one insertion what the log gained since the last call: with 10 shown and 13 in the
// log, rows 10 to 12. Without new rows no signal goes out.
void TrafficModel::CatchUp()
{
    const int count = int(std::min<std::size_t>(log_.Count(), INT_MAX));
    if (count <= shown_) return;
    beginInsertRows(QModelIndex(), shown_, count - 1);
    shown_ = count;
    endInsertRows();
}

// Serves both the painted cells and the copied lines, so the two agree. An event has no bytes of
// its own to count, so its length stays blank.
QString TrafficModel::Text(const modbus::TrafficRow& row, int column) const
{
    switch (column) {
    case Time: return log_.TimeOfDay(row);
    case Direction: return log_.DirectionText(row);
    case Bytes: return log_.HexText(row);
    case Length: return row.direction == modbus::TrafficDirection::Event ? QString() : QString::number(row.length);
    case Gap: return log_.GapText(row);
    case Reply: return log_.ReplyText(row);
    case Crc: return log_.CrcText(row);
    case Decoded: return log_.Decoded(row, Translated);
    default: return {};
    }
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const
{
    // A row the log has but CatchUp has not announced yet is answered as if it did not exist.
    if (!index.isValid() || index.row() >= shown_) return {};
    const modbus::TrafficRow& row = log_.Row(std::size_t(index.row()));
    switch (role) {
    case Qt::DisplayRole: return Text(row, index.column());
    case Qt::TextAlignmentRole:
        // Number columns answer, the rest return an invalid value; the table's paintEvent takes
        // any valid answer as right-aligned, so a left alignment must not be returned here.
        if (index.column() == Length || index.column() == Gap || index.column() == Reply)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ForegroundRole: {
        // Tested first, so that red wins over the colour of the direction: a sent frame with a bad
        // CRC is red, not blue.
        const bool wrong = row.direction == modbus::TrafficDirection::Missing ||
                           (row.flags & (modbus::TrafficRow::kCrcBad | modbus::TrafficRow::kException));
        if (wrong) return QColor(0xB0, 0x00, 0x00);
        if (row.direction == modbus::TrafficDirection::Event) return QColor(0x40, 0x70, 0x30);
        if (row.direction == modbus::TrafficDirection::Sent) return QColor(0x00, 0x40, 0x90);
        return {};
    }
    default: return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by column number, so the order has to follow the columns that Text switches on.
    static const char* const names[kColumns] = {
        QT_TRANSLATE_NOOP("TrafficView", "Time"),   QT_TRANSLATE_NOOP("TrafficView", "Dir"),
        QT_TRANSLATE_NOOP("TrafficView", "Bytes"),  QT_TRANSLATE_NOOP("TrafficView", "Length"),
        QT_TRANSLATE_NOOP("TrafficView", "Gap ms"), QT_TRANSLATE_NOOP("TrafficView", "Reply ms"),
        QT_TRANSLATE_NOOP("TrafficView", "CRC"),    QT_TRANSLATE_NOOP("TrafficView", "Decoded"),
    };
    return section >= 0 && section < kColumns ? T(names[section]) : QVariant();
}

// Cells are joined by tabs, so a pasted line falls into columns. The row is read from the log
// without a range check: the caller passes one that exists.
QString TrafficModel::RowText(int row) const
{
    const modbus::TrafficRow& r = log_.Row(std::size_t(row));
    QStringList texts;
    for (int c = 0; c < kColumns; ++c) {
        QString text = Text(r, c);
        // The hex text may end in a space, which would otherwise stand before the tab.
        if (c == Bytes && text.endsWith(u' ')) text.chop(1);
        texts << text;
    }
    return texts.join(u'\t');
}

TrafficView::TrafficView(TrafficRecorder& recorder, PollRunner& poll, ScanRunner& scan, TCommPort& port, QWidget* owner,
                         const TrafficPlace& kept)
    : QWidget(owner, Qt::Window), recorder_(recorder), owner_(owner), kept_(kept.geometry),
      framedShow_(*this, [this](QMargins extents) { return FirstCorner(extents); })
{
    setObjectName(QStringLiteral("TrafficView"));
    setWindowTitle(T(QT_TRANSLATE_NOOP("TrafficView", "Traffic")));
    // The kept size is that of the window without its frame, while the kept corner is the frame's,
    // as Place returns them.
    resize(kept_ ? kept_->size() : QSize(1000, 760));

    model_ = new TrafficModel(recorder_.Log(), this);
    table_ = new TrafficTable(model_, this);
    table_->setAccessibleName(T(QT_TRANSLATE_NOOP("TrafficView", "Frames")));
    // Has to come before the FitBytes at the end: widths the user chose stop the fitting. An empty
    // list, from a table never adjusted, leaves the default widths.
    table_->SetChosenWidths(kept.columns);
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(T(QT_TRANSLATE_NOOP("TrafficView", "Copy")), table_);
    copy->setShortcut(QKeySequence::Copy);
    // Copy answers while the table itself has the focus, not the fields in the tabs.
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, this, [this] { Dispatch([this] { CopySelection(); }); });
    table_->addAction(copy);

    retrying_ = new QLabel(this);
    retrying_->setObjectName(QStringLiteral("Retrying"));
    retrying_->setStyleSheet(QStringLiteral("color: #b00000"));
    retrying_->hide();
    counts_ = new QLabel(this);
    counts_->setObjectName(QStringLiteral("Counts"));
    // Its text changes often: the layout around it is not worked out again each time.
    counts_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    reset_ = new QPushButton(T(QT_TRANSLATE_NOOP("TrafficView", "Reset counts")), this);
    QObject::connect(reset_, &QPushButton::clicked, this, [this] {
        Dispatch([this] {
            // The new counts are shown at once, not after the delay that rows have.
            recorder_.Log().ResetCounts();
            ShowCounts();
        });
    });
    auto* timeoutLabel = new QLabel(T(QT_TRANSLATE_NOOP("TrafficView", "Reply timeout (ms):")), this);
    timeout_ = new QSpinBox(this);
    timeout_->setRange(1, int(modbus::TrafficLog::kMaxReplyTimeoutMs));
    // Set before valueChanged is connected, so filling the box does not hand the value back to the
    // recorder. It is the user's timeout even while a scan has its own in force.
    timeout_->setValue(int(recorder_.ReplyTimeoutMs()));
    timeoutLabel->setBuddy(timeout_);
    QObject::connect(timeout_, qOverload<int>(&QSpinBox::valueChanged), this,
                     [this](int ms) { recorder_.SetReplyTimeoutMs(std::uint32_t(ms)); });
    save_ = new QPushButton(T(QT_TRANSLATE_NOOP("TrafficView", "Save as CSV...")), this);
    QObject::connect(save_, &QPushButton::clicked, this, [this] { Dispatch([this] { SaveAs(); }); });

    // The counts on a line of their own: with another master's they are long, and the window may
    // stand narrow beside the main one.
    auto* status = new QHBoxLayout;
    status->addWidget(retrying_);
    status->addWidget(counts_, 1);
    auto* bar = new QHBoxLayout;
    bar->addWidget(reset_);
    bar->addSpacing(12);
    bar->addWidget(timeoutLabel);
    bar->addWidget(timeout_);
    bar->addSpacing(12);
    bar->addWidget(save_);
    bar->addStretch(1);
    auto* frames = new QWidget(this);
    auto* framesLayout = new QVBoxLayout(frames);
    framesLayout->setContentsMargins(0, 0, 0, 0);
    framesLayout->addWidget(table_, 1);
    framesLayout->addLayout(status);
    framesLayout->addLayout(bar);
    tabs_ = new QTabWidget(this);
    // The panel scrolls where the window is smaller than it: the window fits a small screen.
    auto* pollArea = new QScrollArea(tabs_);
    pollArea->setWidgetResizable(true);
    pollArea->setFrameShape(QFrame::NoFrame);
    poll_ = new PollPanel(poll, recorder_, pollArea);
    pollArea->setWidget(poll_);
    // Cell texts are asked of the log at every paint, so a repaint is enough and no row has to be
    // announced again.
    poll_->OnFormatChanged = [this] { table_->viewport()->update(); };
    tabs_->addTab(pollArea, T(QT_TRANSLATE_NOOP("TrafficView", "Poll")));
    auto* scanArea = new QScrollArea(tabs_);
    scanArea->setWidgetResizable(true);
    scanArea->setFrameShape(QFrame::NoFrame);
    scan_ = new ScanPanel(scan, port, scanArea);
    scanArea->setWidget(scan_);
    tabs_->addTab(scanArea, T(QT_TRANSLATE_NOOP("TrafficView", "Scan")));
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(frames);
    split->addWidget(tabs_);
    // Height gained by the window goes to the table.
    split->setStretchFactor(0, 1);
    split->setSizes({380, 380});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);

    countsDue_ = new QTimer(this);
    countsDue_->setSingleShot(true);
    countsDue_->setInterval(kCountsMs);
    QObject::connect(countsDue_, &QTimer::timeout, this, [this] { ShowCounts(); });
    rowsDue_ = new QTimer(this);
    rowsDue_->setSingleShot(true);
    rowsDue_->setInterval(kRowsMs);
    QObject::connect(rowsDue_, &QTimer::timeout, this, [this] { CatchUp(); });
    ShowCounts();
    // Opened on a record that has frames already: the latest of them, where it opens, show whole.
    constexpr std::size_t kFitRows = 100'000;
    // Bounds the work of opening on a long record: of 250,000 rows, those from 150,000 on are
    // measured.
    const std::size_t rows = recorder_.Log().Count();
    FitBytes(rows > kFitRows ? rows - kFitRows : 0);
    table_->ScrollToBottom();
}

// The index is the order of the addTab calls in the constructor: the poll is 0, the scan 1.
void TrafficView::ShowScan(const ScanRequest& request)
{
    scan_->Show(request);
    tabs_->setCurrentIndex(1);
}

// While both the owner and this window are hidden, showing waits for the owner's show event, since
// FirstCorner places the window by the owner. Calling again meanwhile does no harm: Qt keeps one
// entry for the same filter. A window already visible comes to the front.
void TrafficView::Present()
{
    if (owner_ && !owner_->isVisible() && !isVisible()) {
        owner_->installEventFilter(this);
        return;
    }
    framedShow_.Show();
    raise();
    activateWindow();
}

bool TrafficView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == owner_ && event->type() == QEvent::Show) {
        // Taken off first, so a later hide and show of the owner does not present the window
        // again. The zero timer lets the owner finish its show event before its place is asked
        // for, and the event itself goes on to the owner.
        owner_->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { Present(); });
    }
    return QWidget::eventFilter(watched, event);
}

TrafficPlace TrafficView::Place() const
{
    // A window never shown has no place of its own yet.
    if (!shown_) return {std::nullopt, table_->ChosenWidths()};
    // The frame as the window manager tells it, as the first show takes it; a hidden window's, as
    // it was while shown.
    const QMargins frame = FrameExtents(*this).value_or(frame_);
    // The client corner less the frame's left and top: a client at (108, 131) in a frame 8 wide
    // and 31 high there gives (100, 100). The size stays without the frame.
    return {QRect(geometry().topLeft() - QPoint(frame.left(), frame.top()), size()), table_->ChosenWidths()};
}

void TrafficView::moveEvent(QMoveEvent* event)
{
    // Remembers the last extents known, for Place to use when the window is hidden; when none can
    // be told, the old ones stay.
    if (const std::optional<QMargins> extents = FrameExtents(*this)) frame_ = *extents;
    QWidget::moveEvent(event);
}

void TrafficView::showEvent(QShowEvent* event)
{
    shown_ = true;
    if (const std::optional<QMargins> extents = FrameExtents(*this)) frame_ = *extents;
    QWidget::showEvent(event);
}

// Returns the corner of the frame, not of the client area. A kept place that no longer fits on one
// screen falls through to a place beside the owner, which may change the window's size as well;
// without an owner the present position stands.
QPoint TrafficView::FirstCorner(QMargins extents)
{
    // Where it was kept, while that is wholly on a screen still.
    if (kept_) {
        // The size is grown by the frame, so the test covers the title bar and borders too.
        const QRect frame(kept_->topLeft(), size().grownBy(extents));
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen->availableGeometry().contains(frame)) return frame.topLeft();
    }
    const QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
    if (!owner_ || !screen) return pos();
    // The owner has the same kind of frame, told already where it is on the screen.
    const QRect other = owner_->geometry().marginsAdded(FrameExtents(*owner_).value_or(extents));
    const QRect place =
        PlaceBeside(other, size().grownBy(extents), minimumSizeHint().grownBy(extents), screen->availableGeometry());
    // The place includes the frame and resize does not: 1016 wide with borders of 8 gives 1000.
    resize(place.size().shrunkBy(extents));
    return place.topLeft();
}

// A running timer is not started again, so steady traffic cannot put the display off: rows coming
// every 10 ms still appear about 100 ms after the first of them.
void TrafficView::RowAdded()
{
    if (!rowsDue_->isActive()) rowsDue_->start();
    if (!countsDue_->isActive()) countsDue_->start();
}

// The order matters. Whether the view is at the bottom has to be read before the range grows, as
// afterwards the old position is short of the new maximum. FitBytes has to run before the model
// catches up, while its count still marks the first new row.
void TrafficView::CatchUp()
{
    // A call that did not come from the timer makes the pending one needless.
    rowsDue_->stop();
    const bool atBottom = table_->AtBottom();
    FitBytes(std::size_t(model_->rowCount()));
    model_->CatchUp();
    table_->RowsAdded();
    if (atBottom) table_->ScrollToBottom();
}

// Measures the rows from the given one to the log's end, including those the model has not
// announced. Event rows are passed over, as their length is not a frame's.
void TrafficView::FitBytes(std::size_t from)
{
    const modbus::TrafficLog& log = recorder_.Log();
    int longest = 0;
    for (std::size_t row = from; row < log.Count(); ++row)
        if (log.Row(row).direction != modbus::TrafficDirection::Event)
            longest = std::max(longest, int(log.Row(row).length));
    table_->FitBytes(longest);
}

void TrafficView::ShowCounts()
{
    const QString retrying = recorder_.Retrying();
    // The label is hidden while empty, so the counts get the whole line.
    retrying_->setText(retrying.isEmpty()
                           ? QString()
                           : T(QT_TRANSLATE_NOOP("TrafficView", "%1: connection lost, retrying")).arg(retrying));
    retrying_->setVisible(!retrying.isEmpty());
    const modbus::TrafficCounts& c = recorder_.Log().Counts();
    // The other master's part is added when a request of its has been counted, so on a line
    // without one the text stays short.
    counts_->setText(
        T(QT_TRANSLATE_NOOP("TrafficView",
                            "Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5   "
                            "Late replies: %6"))
            .arg(c.requests)
            .arg(c.replies)
            .arg(c.missing)
            .arg(c.crcErrors)
            .arg(c.exceptions)
            .arg(c.late) +
        (c.theirRequests
             ? T(QT_TRANSLATE_NOOP("TrafficView", "   Another master: requests %1, replies %2, no reply %3"))
                   .arg(c.theirRequests)
                   .arg(c.theirReplies)
                   .arg(c.theirMissing)
             : QString()));
    // A narrow window cuts them: the whole line is in the tooltip.
    counts_->setToolTip(counts_->text());
}

// Gives one line for each selected row, the last ended by a newline too. Without a selection the
// clipboard keeps what it holds.
void TrafficView::CopySelection()
{
    if (!table_->HasSelection()) return;
    QStringList lines;
    for (int row = table_->SelectionFirst(); row <= table_->SelectionLast(); ++row) lines << model_->RowText(row);
    if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
}

// Writes the whole log, including rows not yet shown in the table. The text is built in memory
// before the file is opened.
bool TrafficView::SaveCsv(const String& path)
{
    const modbus::TrafficLog& log = recorder_.Log();
    QByteArray text = modbus::TrafficLog::CsvHeader().toUtf8() + '\n';
    for (std::size_t i = 0; i < log.Count(); ++i) text += log.CsvRow(log.Row(i)).toUtf8() + '\n';
    return SaveText(path, text);
}

void TrafficView::SaveAs()
{
    const String path = PromptForSaveName(this, T(QT_TRANSLATE_NOOP("TrafficView", "Save the traffic")),
                                          QStringLiteral("traffic.csv"), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty()) SaveCsv(path);
}

// Draws its rows itself and keeps no cell of them. The vertical bar counts rows and the horizontal
// one pixels, so the vertical value is the number of the top row.
TrafficTable::TrafficTable(TrafficModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), header_(new QHeaderView(Qt::Horizontal, this)),
      rowHeight_(fontMetrics().height() + 4)
{
    header_->setModel(model_);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setStretchLastSection(true);
    header_->setSectionsClickable(false);
    rows_ = model_->rowCount();
    // Leaves a strip above the viewport, where resizeEvent puts the header.
    setViewportMargins(0, header_->sizeHint().height(), 0, 0);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // In digits of the current font, with 12 px added: at 8 px a digit the first column is 13 * 8
    // + 12 = 116 px. The last column has no entry because it stretches.
    const int widths[] = {13, 5, 38, 6, 8, 8, 4};
    sizing_ = true;
    for (int c = 0; c < int(std::size(widths)); ++c) header_->resizeSection(c, widths[c] * digit + 12);
    sizing_ = false;
    // The flag sizing_ is set around resizes made by the code, so what is left to mark the widths
    // as chosen is the user's dragging. Either kind changes the total width, hence the new scroll
    // range.
    QObject::connect(header_, &QHeaderView::sectionResized, this, [this](int section) {
        // The last column takes what the others leave: its changes are the window's.
        if (!sizing_ && section < TrafficModel::kColumns - 1) chosen_ = true;
        UpdateScrollBars();
        viewport()->update();
    });
    UpdateScrollBars();
}

// Widens the Bytes column for the longest frame so far and does not narrow it again. A frame of
// 100 bytes is fitted as 64 and its text is cut when painted. Once the user has chosen widths,
// nothing changes here.
void TrafficTable::FitBytes(int length)
{
    constexpr int kWholeFrames = 64;
    length = std::min(length, kWholeFrames);
    if (chosen_ || length <= fittedBytes_) return;
    fittedBytes_ = length;
    // Each byte is two digits and a space; the cell keeps 4 px each side.
    const int width = fontMetrics().horizontalAdvance(QString(3 * length - 1, QLatin1Char('0'))) + 9;
    if (width <= header_->sectionSize(TrafficModel::Bytes)) return;
    sizing_ = true;
    header_->resizeSection(TrafficModel::Bytes, width);
    sizing_ = false;
}

// Empty means the user has chosen nothing, so the defaults and the fitting go on applying. The
// last column is left out, since its width follows from the window's.
std::vector<int> TrafficTable::ChosenWidths() const
{
    std::vector<int> widths;
    if (!chosen_) return widths;
    for (int c = 0; c < TrafficModel::kColumns - 1; ++c) widths.push_back(header_->sectionSize(c));
    return widths;
}

// A list of any other length is ignored whole. As sizing_ keeps the header's signal from marking
// the widths as chosen, chosen_ is set by hand, and FitBytes leaves them alone from then on.
void TrafficTable::SetChosenWidths(const std::vector<int>& widths)
{
    if (widths.size() != std::size_t(TrafficModel::kColumns - 1)) return;
    sizing_ = true;
    for (int c = 0; c < TrafficModel::kColumns - 1; ++c) header_->resizeSection(c, widths[std::size_t(c)]);
    sizing_ = false;
    chosen_ = true;
}

// Counts whole rows: 305 px at 20 px a row gives 15, with a cut one below that painting has to
// add. At least 1, so a tiny viewport still pages by a row.
int TrafficTable::VisibleRows() const
{
    return std::max(1, viewport()->height() / rowHeight_);
}

int TrafficTable::TopRow() const
{
    return verticalScrollBar()->value();
}

int TrafficTable::RowAt(int y) const
{
    const int row = TopRow() + y / rowHeight_;
    // A negative y needs its own test, because the division rounds towards zero: -5 / 20 is 0 and
    // would name the top row.
    return y >= 0 && row < model_->rowCount() ? row : -1;
}

void TrafficTable::UpdateScrollBars()
{
    const int rows = model_->rowCount();
    // The last position puts the last row at the bottom: 100 rows with 15 visible end at 85,
    // showing 85 to 99.
    verticalScrollBar()->setRange(0, std::max(0, rows - VisibleRows()));
    verticalScrollBar()->setPageStep(VisibleRows());
    verticalScrollBar()->setSingleStep(1);
    const int width = header_->length();
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(20);
}

// Also true when all rows fit, as the maximum is 0 then; so a table that starts to overflow goes
// on following new rows.
bool TrafficTable::AtBottom() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void TrafficTable::ScrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// A row in sight moves nothing. Another is brought to about the middle: with 15 visible, row 100
// puts row 93 at the top.
void TrafficTable::ScrollTo(int row)
{
    if (row < TopRow() || row >= TopRow() + VisibleRows())
        verticalScrollBar()->setValue(std::max(0, row - VisibleRows() / 2));
}

// Call after the model has caught up: rows_ still holds the count before, which is where the new
// rows begin.
void TrafficTable::RowsAdded()
{
    UpdateScrollBars();
    // Only new rows that come into sight need painting; a view following the bottom scrolls to them.
    const int firstNew = rows_ - TopRow();
    rows_ = model_->rowCount();
    // Equality is let through for the cut row below the whole ones. With row 0 at the top, 5 old
    // rows and 20 px a row, painting starts at y = 100.
    if (firstNew <= VisibleRows())
        viewport()->update(0, std::max(0, firstNew) * rowHeight_, viewport()->width(), viewport()->height());
}

// A negative first row, or an empty table, clears the selection; other values are clamped to the
// rows there are. The view does not scroll.
void TrafficTable::SelectRows(int first, int last)
{
    const int rows = model_->rowCount();
    if (first < 0 || rows == 0) {
        anchor_ = current_ = -1;
    } else {
        anchor_ = std::clamp(first, 0, rows - 1);
        current_ = std::clamp(last, 0, rows - 1);
    }
    viewport()->update();
}

// The anchor is the fixed end of the selection and current_ the moving one. After a click on row
// 5, extending to 9 and then to 2 leaves the anchor at 5. Rows out of range are clamped, so
// callers need not check.
void TrafficTable::MoveCurrent(int row, bool extend)
{
    const int rows = model_->rowCount();
    if (rows == 0) return;
    row = std::clamp(row, 0, rows - 1);
    if (!extend || anchor_ < 0) anchor_ = row;
    current_ = row;
    ScrollTo(row);
    viewport()->update();
}

void TrafficTable::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QRect area = viewport()->geometry();
    // The header is not in a layout: it is placed by hand in the strip above the viewport, as wide
    // as the viewport so that its columns line up with the cells.
    header_->setGeometry(area.left(), area.top() - header_->sizeHint().height(), area.width(),
                         header_->sizeHint().height());
    UpdateScrollBars();
}

void TrafficTable::scrollContentsBy(int dx, int dy)
{
    // The header has to take the new offset before the repaint, because paintEvent gets each
    // cell's x from it.
    if (dx) {
        header_->setOffset(horizontalScrollBar()->value());
        viewport()->update();
    } else if (std::abs(dy) < VisibleRows()) {
        // Here dy is in rows, the bar's unit: going from top row 10 to 13 gives -3 and moves the
        // picture up by three row heights. A jump of a page or more keeps nothing worth moving.
        viewport()->scroll(0, dy * rowHeight_);  // only the rows that come into sight are painted
    } else {
        viewport()->update();
    }
}

void TrafficTable::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPalette& colours = palette();
    const int rows = model_->rowCount();
    const QRect dirty = event->rect();
    // Limits the work to the rows touched: with 20 px rows, a dirty area from y = 45 to 90 means
    // the third to the fifth row in sight.
    const int top = TopRow() + std::max(0, dirty.top()) / rowHeight_;
    // One row more than VisibleRows is allowed for, the cut one at the bottom.
    const int last = std::min({rows - 1, TopRow() + VisibleRows(), TopRow() + dirty.bottom() / rowHeight_});
    const int first = SelectionFirst(), final = SelectionLast();
    const int baseline = (rowHeight_ - painter.fontMetrics().height()) / 2 + painter.fontMetrics().ascent();
    for (int row = top; row <= last; ++row) {
        const int y = (row - TopRow()) * rowHeight_;
        // The stripes below go by the row's number in the record, not by its place in the view, so
        // pixels moved by scrolling keep the right background.
        const bool chosen = HasSelection() && row >= first && row <= final;
        if (chosen)
            painter.fillRect(0, y, viewport()->width(), rowHeight_, colours.highlight());
        else if (row % 2)
            painter.fillRect(0, y, viewport()->width(), rowHeight_, colours.alternateBase());
        for (int column = 0; column < TrafficModel::kColumns; ++column) {
            const int x = header_->sectionViewportPosition(column);
            const int width = header_->sectionSize(column);
            if (x + width < 0 || x > viewport()->width()) continue;
            const QModelIndex index = model_->index(row, column);
            const QVariant colour = model_->data(index, Qt::ForegroundRole);
            painter.setPen(chosen             ? colours.highlightedText().color()
                           : colour.isValid() ? colour.value<QColor>()
                                              : colours.text().color());
            // A plain run of text at its baseline: a formatted drawText costs several times more.
            QString text = model_->data(index).toString();
            // A cut text says so; the whole of it is in the tooltip, a copy and the CSV.
            if (column == TrafficModel::Decoded || column == TrafficModel::Bytes)
                text = painter.fontMetrics().elidedText(text, Qt::ElideRight, width - 8);
            const bool right = model_->data(index, Qt::TextAlignmentRole).isValid();
            const QRect cell(x + 4, y, width - 8, rowHeight_);
            const int left = right ? cell.right() - painter.fontMetrics().horizontalAdvance(text) : cell.left();
            // Texts outside the two columns shortened above may be wider than their cell; the clip
            // keeps them off the next one.
            painter.setClipRect(cell);
            painter.drawText(left, y + baseline, text);
            painter.setClipping(false);
        }
    }
}

// Shows a cell's full text when the cell cannot hold it, by the same width less 8 px that painting
// has; elsewhere a tooltip still open is hidden.
bool TrafficTable::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    const QPoint at = static_cast<QHelpEvent*>(event)->pos();
    const int row = RowAt(at.y());
    const int column = header_->logicalIndexAt(at.x());
    QString text;
    if (row >= 0 && column >= 0) {
        text = model_->data(model_->index(row, column)).toString().trimmed();
        if (fontMetrics().horizontalAdvance(text) <= header_->sectionSize(column) - 8) text.clear();
    }
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, viewport());
    return true;
}

// A click below the last row leaves the selection as it is. With Shift it extends from the anchor.
void TrafficTable::mousePressEvent(QMouseEvent* event)
{
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0) MoveCurrent(row, event->modifiers() & Qt::ShiftModifier);
    QAbstractScrollArea::mousePressEvent(event);
}

void TrafficTable::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        // A drag above the view counts as the top row; past the last row RowAt gives -1 and the
        // selection stays.
        const int row = RowAt(std::max(0, event->position().toPoint().y()));
        if (row >= 0) MoveCurrent(row, true);
    }
}

void TrafficTable::keyPressEvent(QKeyEvent* event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // With nothing selected yet, the keys move from the top row in sight. Sums that leave the
    // table, such as -1 from Up on row 0, are clamped by MoveCurrent.
    const int at = current_ < 0 ? TopRow() : current_;
    switch (event->key()) {
    case Qt::Key_Up: MoveCurrent(at - 1, extend); return;
    case Qt::Key_Down: MoveCurrent(at + 1, extend); return;
    case Qt::Key_PageUp: MoveCurrent(at - VisibleRows(), extend); return;
    case Qt::Key_PageDown: MoveCurrent(at + VisibleRows(), extend); return;
    case Qt::Key_Home: MoveCurrent(0, extend); return;
    case Qt::Key_End: MoveCurrent(model_->rowCount() - 1, extend); return;
    default: break;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectRows(0, model_->rowCount() - 1);
        return;
    }
    // The keys handled above return before this, so the base class does not scroll for them a
    // second time.
    QAbstractScrollArea::keyPressEvent(event);
}
