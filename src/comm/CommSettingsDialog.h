#pragma once
// The component's modal settings dialog.

#include "comm/CommPort.h"
#include "comm/PortNames.h"

#include <QDialog>
#include <functional>
#include <map>

class QComboBox;
class QLineEdit;

class TCommSettingsDialog : public QDialog {
public:
    TCommSettingsDialog(TCommPort& device, QWidget* owner, bool activate);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // OK and Cancel (Enter, Escape, the close box) are the user's actions like any other: they
    // wait for a frame that is arriving, since OK closes and reopens the port.
    void accept() override;
    void reject() override;

private:
    // The port list as the system has it now.
    void RefreshPorts();
    bool CheckFields();
    void Apply();
    // OK: the settings applied, the port opened with them, and then Opened.
    void ApplyAndOpen();
    // The open is over: the options are stored and the dialog closes, or, when the open or the
    // store failed, the old settings come back (`putBack`) and the dialog stays and says why.
    void Opened(const Exception* failure, const std::map<int, PortOptions>& changed,
                const std::function<void()>& putBack);
    void Warn(QWidget* field, const QString& text);
    // The options of the chosen port, in their own dialog.
    void EditOptions();
    // The ports whose options the user changed here, with what they are to be.
    std::map<int, PortOptions> ChangedOptions() const;

    TCommPort& device_;
    bool activate_;
    bool wasOpen_;         // as the dialog was shown
    PortMapping portMap_;  // as the dialog was shown: the list follows the devices, not the file
    PortFolders folders_;  // what the list was made from
    QComboBox* port_;
    QComboBox* baud_;
    QComboBox* parity_;
    QComboBox* dataBits_;
    QComboBox* stopBits_;
    QComboBox* flow_;
    QLineEdit* autoAnswer_;
    QLineEdit* inBuf_;
    QLineEdit* outBuf_;
    QList<QWidget*> order_;               // the order Enter moves through
    std::map<int, PortOptions> options_;  // each port's as the user has them now
};
