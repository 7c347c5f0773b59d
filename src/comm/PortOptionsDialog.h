#pragma once
// The options of one port, beside its device: what its line asks of the driver, and how its
// frames are cut. The dialog edits a copy, and OK gives it back checked.

#include "comm/PortOptions.h"
#include "comm/TerminalLine.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

// Where the options apply: to tell what a line of these settings makes of a silence, what a
// line without a driver of this machine (a network port) cannot have, and what the driver kept.
struct PortOptionsContext {
    String portName;            // "COM9"
    bool driverOptions = true;  // the line carries RS-485 mode, low latency, DTR and RTS
    int baud = 0;               // 0: no valid rate in the settings
    double bitsPerCharacter = 10;
    std::function<std::uint32_t(int baud, double bitsPerCharacter, std::optional<std::uint32_t> silenceMs)> silenceRule;
    // What the driver kept at the open of this port with these very options; none otherwise.
    const DriverKept* kept = nullptr;
};

class TPortOptionsDialog : public QDialog {
public:
    TPortOptionsDialog(const PortOptions& options, PortOptionsContext context, QWidget* owner);
    const PortOptions& Options() const { return options_; }

protected:
    void accept() override;

private:
    // The fields into options_; at the first that cannot be had, a warning there, and false.
    bool Check();
    void ShowNotes();
    void Warn(QWidget* field, const QString& text);

    PortOptions options_;
    PortOptionsContext context_;
    QComboBox *rs485_, *rtsOnSend_, *rtsAfterSend_, *rxDuringTx_, *echo_, *lowLatency_, *dtr_, *rts_;
    QLineEdit *delayBefore_, *delayAfter_, *silence_;
    QComboBox* framing_;
    QLabel* notes_;
};

// What the driver made otherwise than asked (a delay it clamped, a flag or low latency it cannot
// do), one line each; none when it kept everything.
QStringList NotKeptLines(const PortOptions& asked, const DriverKept& kept);
