#pragma once
// The traffic window's scan panel: the addresses, the rates, the probe, its timeout and retries,
// Start and Cancel, the progress with the time left, and the list of what answered, which can
// be copied and saved as CSV.

#include "vcl/System.h"
#include "window/ScanRunner.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;
class TCommPort;

class ScanPanel : public QWidget {
public:
    ScanPanel(ScanRunner& runner, TCommPort& port, QWidget* parent);

    QSpinBox* From() const { return from_; }
    QSpinBox* To() const { return to_; }
    QListWidget* Rates() const { return rates_; }
    QComboBox* Function() const { return function_; }
    QSpinBox* StartAddress() const { return address_; }
    QSpinBox* Quantity() const { return quantity_; }
    QSpinBox* Timeout() const { return timeout_; }
    QCheckBox* AutomaticTimeout() const { return automatic_; }
    QSpinBox* Retries() const { return retries_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* Progress() const { return progress_; }
    QTreeWidget* Found() const { return found_; }

    // What the fields ask for.
    ScanRequest Request() const;
    // The fields made to ask for `request`.
    void Show(const ScanRequest& request);
    void StartScan();
    void CancelScan();
    // The devices found as CSV, with its header line.
    QString FoundCsv() const;
    void CopyFound();
    bool SaveFound(const String& path);
    void SaveFoundAs();
    // Shows what the scan has now; what calls for it comes at most every 100 ms.
    void Refresh();

private:
    void Due();

    ScanRunner& runner_;
    TCommPort& port_;
    QSpinBox* from_;
    QSpinBox* to_;
    QListWidget* rates_;
    QComboBox* function_;
    QSpinBox* address_;
    QSpinBox* quantity_;
    QSpinBox* timeout_;
    QCheckBox* automatic_;
    QSpinBox* retries_;
    QPushButton* start_;
    QPushButton* cancel_;
    QProgressBar* progress_;
    QTreeWidget* found_;
    QPushButton* copy_;
    QPushButton* save_;
    QTimer* due_;
    std::size_t shown_ = 0;  // finds in the list
};
