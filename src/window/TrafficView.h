#pragma once
// The traffic view: a window of its own beside the main one, one row per frame of the traffic
// record, with its counts, the reply timeout, a save to CSV and a copy of the chosen rows. A
// model over the record's compact store: no widget per row, and a row costs nothing until it is
// shown.

#include "modbus/Traffic.h"
#include "vcl/System.h"
#include "vcl/WindowFrame.h"

#include <QAbstractScrollArea>
#include <QAbstractTableModel>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QSpinBox;
class QHeaderView;
class QTimer;
class TrafficRecorder;
class PollRunner;
class PollPanel;
class ScanRunner;
class ScanPanel;
struct ScanRequest;
class TCommPort;
class QTabWidget;

// Where the traffic window stood and how wide the user made its columns, kept between runs.
struct TrafficPlace {
    std::optional<QRect> geometry;  // the frame's top left, and the client's size
    std::vector<int> columns;       // each column's but the last; empty: none sized by hand
};

class TrafficModel : public QAbstractTableModel {
public:
    enum Column { Time, Direction, Bytes, Length, Gap, Reply, Crc, Decoded, kColumns };

    TrafficModel(const modbus::TrafficLog& log, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows the rows the record has gained.
    void CatchUp();
    // A row's texts as shown, tab-separated.
    QString RowText(int row) const;

private:
    QString Text(const modbus::TrafficRow& row, int column) const;
    const modbus::TrafficLog& log_;
    int shown_ = 0;
};

// The rows of the record, painted straight from the model: only the rows in sight cost anything,
// and a row costs the table no memory. One contiguous range of rows is chosen at a time.
class TrafficTable : public QAbstractScrollArea {
public:
    TrafficTable(TrafficModel* model, QWidget* parent);

    QHeaderView* Header() const { return header_; }
    int RowHeight() const { return rowHeight_; }
    int TopRow() const;
    // The row painted at `y` of the viewport; -1 below the last.
    int RowAt(int y) const;
    // Brings the row into sight, in the middle of it when it was out of it.
    void ScrollTo(int row);
    void ScrollToBottom();
    bool AtBottom() const;
    // Chooses rows `first` to `last`; -1 chooses none.
    void SelectRows(int first, int last);
    int SelectionFirst() const { return std::min(anchor_, current_); }
    int SelectionLast() const { return std::max(anchor_, current_); }
    bool HasSelection() const { return current_ >= 0; }
    // The model has gained rows.
    void RowsAdded();
    // The bytes column wide enough for a frame of `length` bytes, up to 64, unless the user has
    // sized the columns.
    void FitBytes(int length);
    // The widths the user gave the columns before the last; empty while none was sized by hand.
    std::vector<int> ChosenWidths() const;
    // Widths kept from before, one for each column but the last; others are left alone.
    void SetChosenWidths(const std::vector<int>& widths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void UpdateScrollBars();
    int VisibleRows() const;
    void MoveCurrent(int row, bool extend);

    TrafficModel* model_;
    QHeaderView* header_;
    int rowHeight_;
    int anchor_ = -1, current_ = -1;
    int rows_ = 0;         // the model's rows at the last RowsAdded
    bool sizing_ = false;  // while the program sizes a column
    bool chosen_ = false;  // the user has sized a column, now or in a run before
    int fittedBytes_ = 0;  // the longest frame the bytes column was made wide for
};

class TrafficView : public QWidget {
public:
    TrafficView(TrafficRecorder& recorder, PollRunner& poll, ScanRunner& scan, TCommPort& port, QWidget* owner,
                const TrafficPlace& kept = {});

    // Shows the window and brings it to the front: the first time beside its owner, or where it
    // was kept when that still fits a screen.
    void Present();
    // Where it stands now and the widths chosen, to be kept.
    TrafficPlace Place() const;

    TrafficTable* Table() const { return table_; }
    TrafficModel* Model() const { return model_; }
    QSpinBox* Timeout() const { return timeout_; }
    QPushButton* ResetButton() const { return reset_; }
    QPushButton* SaveButton() const { return save_; }
    QLabel* CountsLabel() const { return counts_; }
    QLabel* RetryingLabel() const { return retrying_; }
    PollPanel* Poll() const { return poll_; }
    // Brings the scan panel to the front, its fields those of `request`.
    void ShowScan(const ScanRequest& request);
    ScanPanel* Scan() const { return scan_; }
    QTabWidget* Tabs() const { return tabs_; }

    // A row came: shown with the others of the same moment, followed at the bottom when the
    // view was there.
    void RowAdded();
    // Shows what has come now.
    void CatchUp();
    // The chosen rows, as shown, onto the clipboard.
    void CopySelection();
    // The whole record into a CSV file of the capture file's form; a box says why it could not.
    bool SaveCsv(const String& path);
    void SaveAs();
    void ShowCounts();

private:
    // The bytes column made wide enough for the record's frames from row `from` on.
    void FitBytes(std::size_t from);
    // The frame's top left for the first show, given the frame round the window.
    QPoint FirstCorner(QMargins extents);
    // Shown before its owner was (from the command line), it waits for it: it goes beside it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool shown_ = false;
    QMargins frame_;  // the window manager's frame, as last told

    TrafficRecorder& recorder_;
    QWidget* owner_;
    std::optional<QRect> kept_;
    TFramedShow framedShow_;
    TrafficModel* model_;
    TrafficTable* table_;
    QLabel* counts_;
    QLabel* retrying_;  // while the port's connection is being made again
    QSpinBox* timeout_;
    QPushButton* reset_;
    QPushButton* save_;
    PollPanel* poll_;
    ScanPanel* scan_;
    QTabWidget* tabs_;
    QTimer* countsDue_;
    QTimer* rowsDue_;
};

// Writes `text` to the file at `path` in one replacement; false once a box has said why not.
bool SaveText(const String& path, const QByteArray& text);
