#pragma once
// The traffic view: a window of its own beside the main one, one row per frame of the traffic
// record, with its counts, the reply timeout, a save to CSV and a copy of the chosen rows. A
// model over the record's compact store: no widget per row, and a row costs nothing until it is
// shown.

#include "modbus/Traffic.h"
#include "vcl/System.h"

#include <QAbstractScrollArea>
#include <QAbstractTableModel>
#include <QWidget>
#include <algorithm>

class QLabel;
class QPushButton;
class QSpinBox;
class QHeaderView;
class QTimer;
class TrafficRecorder;
class PollRunner;
class PollPanel;
class QTabWidget;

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
    int rows_ = 0;  // the model's rows at the last RowsAdded
};

class TrafficView : public QWidget {
public:
    TrafficView(TrafficRecorder& recorder, PollRunner& poll, QWidget* owner);

    TrafficTable* Table() const { return table_; }
    TrafficModel* Model() const { return model_; }
    QSpinBox* Timeout() const { return timeout_; }
    QPushButton* ResetButton() const { return reset_; }
    QPushButton* SaveButton() const { return save_; }
    QLabel* CountsLabel() const { return counts_; }
    QLabel* RetryingLabel() const { return retrying_; }
    PollPanel* Poll() const { return poll_; }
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
    TrafficRecorder& recorder_;
    TrafficModel* model_;
    TrafficTable* table_;
    QLabel* counts_;
    QLabel* retrying_;  // while the port's connection is being made again
    QSpinBox* timeout_;
    QPushButton* reset_;
    QPushButton* save_;
    PollPanel* poll_;
    QTabWidget* tabs_;
    QTimer* countsDue_;
    QTimer* rowsDue_;
};

// Writes `text` to the file at `path` in one replacement; false once a box has said why not.
bool SaveText(const String& path, const QByteArray& text);
