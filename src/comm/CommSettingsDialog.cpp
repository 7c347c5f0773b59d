/*
 * Shows a device's port settings in a modal dialog and applies them on OK. The constructor fills
 * the fields from the device, and a timer keeps the port list current; until OK the edits stay in
 * the widgets and in options_. OK leads through accept to ApplyAndOpen, which checks the fields,
 * takes a snapshot, applies the settings and opens the port if it was open or is to be activated.
 * The outcome arrives in Opened, at once or later from the event loop. Changed port options reach
 * the open through a temporary PortMapSource and are stored only after success; a failure restores
 * the snapshot and leaves the dialog up.
 */
#include "comm/CommSettingsDialog.h"

#include "comm/CommPort_p.h"
#include "comm/DialogFields.h"
#include "comm/LineBackend.h"
#include "comm/PortNames.h"
#include "comm/PortOptionsDialog.h"
#include "comm/ZuCommDevice.h"
#include "vcl/MessageSink.h"
#include "vcl/UserActions.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// How often the open dialog looks again for ports: a look at some hundred paths.
constexpr int kPortListRefreshMs = 500;

// The settings that OK may change, to put back when applying them fails.
struct Snapshot {
    String portName;
    int baud;
    TParity parity;
    int dataBits;
    TStopBits stopBits;
    TFlowControl flow;
    int autoAnswer, inBuf, outBuf;
};

// The values stand in the order of Snapshot's members. The last three are all ints, so two of them
// swapped would still compile and be restored into each other's setting.
Snapshot Take(TCommPort& d)
{
    return {d.PortName(),    d.BaudRate(),   d.Parity(),    d.DataBits(),  d.StopBits(),
            d.FlowControl(), d.AutoAnswer(), d.InBufSize(), d.OutBufSize()};
}

template <class F> void Quietly(F&& f)
{
    try {
        f();
    } catch (...) {
        // errors while putting the old settings back are ignored
    }
}

// Puts a snapshot back, each setting under its own guard, so that one refused does not keep the
// rest from returning. The name goes first because setting it closes the port; the reopening comes
// last, so that it uses the old settings.
void Restore(TCommPort& d, const Snapshot& s, bool wasOpen)
{
    Quietly([&] { d.SetPortName(s.portName); });
    Quietly([&] { d.SetBaudRate(s.baud); });
    Quietly([&] { d.SetParity(s.parity); });
    Quietly([&] { d.SetDataBits(s.dataBits); });
    Quietly([&] { d.SetStopBits(s.stopBits); });
    Quietly([&] { d.SetFlowControl(s.flow); });
    Quietly([&] { d.SetAutoAnswer(s.autoAnswer); });
    Quietly([&] { d.SetInBufSize(s.inBuf); });
    Quietly([&] { d.SetOutBufSize(s.outBuf); });
    if (wasOpen) Quietly([&] { d.SetActive(true); });
}

QLineEdit* Number(QWidget* parent, const char* name, int value)
{
    return TextField(parent, name, QString::number(value));
}

// Spaces around the number are allowed and both limits count as valid: with 0 and 255, "255"
// passes and "256" does not. The value is to be used only when the result is true.
bool ReadInt(const QString& text, int min, int max, int& value)
{
    return TryStrToInt(text.trimmed(), value) && value >= min && value <= max;
}

}  // namespace

void TCommSettingsDialog::RefreshPorts()
{
    // Not under the user's hand: an open list would change as it is being read.
    if (port_->view()->isVisible()) return;
    // Nothing to look at again while none of the folders the list came from has changed.
    if (!folders_.Changed()) return;
    folders_.Take(portMap_);
    std::vector<PortEntry> found = ListPorts(portMap_);
    // Must come before the next line, which moves the entries out of found.
    folders_.Add(found);
    std::vector<PortEntry> ports = PortChoices(std::move(found));
    const int current = PortNumberOf(device_.PortName());
    bool listed = false;
    for (const PortEntry& p : ports) listed = listed || p.name == device_.PortName();
    if (!listed && current > 0) {
        // The port in use stays choosable even while its device is away.
        auto at = std::find_if(ports.begin(), ports.end(), [&](const PortEntry& p) { return p.number > current; });
        // Goes in before the first higher number: 5 among 1, 4 and 7 lands before 7, and with
        // nothing higher it lands at the end.
        ports.insert(at, {current, device_.PortName(), DeviceOfPort(device_.PortName(), portMap_)});
    }
    QStringList texts, names;
    for (const PortEntry& p : ports) {
        texts << PortChoiceText(p);
        names << p.name;
    }
    QStringList shownTexts, shownNames;
    for (int i = 0; i < port_->count(); ++i) {
        shownTexts << port_->itemText(i);
        shownNames << port_->itemData(i).toString();
    }
    // The box is refilled only when a text or a name differs; otherwise the selection is not
    // disturbed. Texts are compared too, since an entry can change its description under the same
    // name.
    if (texts == shownTexts && names == shownNames) return;
    // The chosen entry stays chosen while it is there; else the port in use is.
    const QString chosen = port_->currentData().toString();
    // Clearing drops the selection, which is why the chosen name was read beforehand.
    port_->clear();
    for (int i = 0; i < texts.size(); ++i) port_->addItem(texts[i], names[i]);
    const int at = port_->findData(chosen);
    // If neither port is listed, findData gives -1, nothing is selected, and CheckFields asks for
    // a port on OK.
    port_->setCurrentIndex(at >= 0 ? at : port_->findData(device_.PortName()));
}

// options_ is the working copy that EditOptions changes, while portMap_ keeps the map as it was
// when the dialog opened, for ChangedOptions to compare with. portMap_ has to be declared before
// options_, which is initialised from it. wasOpen_ is noted here because applying the settings
// closes the port.
TCommSettingsDialog::TCommSettingsDialog(TCommPort& device, QWidget* owner, bool activate)
    : QDialog(owner), device_(device), activate_(activate), wasOpen_(device.Active()), portMap_(device.PortMap()),
      options_(portMap_.options)
{
    setWindowTitle(QCoreApplication::translate("Settings", "Serial port settings"));
    setObjectName(QStringLiteral("CommSettingsDialog"));

    port_ = new QComboBox(this);
    port_->setObjectName(QStringLiteral("Port"));
    RefreshPorts();
    port_->setCurrentIndex(port_->findData(device.PortName()));
    // The list follows adapters that are plugged in or pulled while the dialog is open.
    auto* follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, [this] { RefreshPorts(); });
    follow->start(kPortListRefreshMs);

    baud_ = new QComboBox(this);
    baud_->setObjectName(QStringLiteral("BaudRate"));
    baud_->setEditable(true);
    // Otherwise the box would add a typed rate to its list on Enter.
    baud_->setInsertPolicy(QComboBox::NoInsert);
    for (int rate : BaudRates) baud_->addItem(QString::number(rate));
    // The list opens on the current rate; a typed rate outside it selects no entry.
    baud_->setCurrentIndex(baud_->findText(QString::number(device.BaudRate())));
    // Set after the index: for a rate not in the list the index is -1, which leaves the edit
    // empty.
    baud_->setEditText(QString::number(device.BaudRate()));

    // The entries follow the order of TParity: the device's value selects the index here, and
    // Apply casts the index back. The stop bits and the flow control depend on their enums in the
    // same way.
    parity_ = Choice(this, "Parity",
                     {QCoreApplication::translate("Settings", "None"), QCoreApplication::translate("Settings", "Odd"),
                      QCoreApplication::translate("Settings", "Even"), QCoreApplication::translate("Settings", "Mark"),
                      QCoreApplication::translate("Settings", "Space")},
                     device.Parity());
    // Index 0 stands for 5 bits, so 8 data bits select index 3, and Apply adds the 5 again.
    dataBits_ =
        Choice(this, "DataBits", {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")},
               device.DataBits() - 5);
    stopBits_ =
        Choice(this, "StopBits", {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}, device.StopBits());
    flow_ = Choice(this, "FlowControl",
                   {QCoreApplication::translate("Settings", "None"), QStringLiteral("RTS/CTS"),
                    QStringLiteral("Xon/Xoff"), QCoreApplication::translate("Settings", "RTS/CTS and Xon/Xoff")},
                   device.FlowControl());
    autoAnswer_ = Number(this, "AutoAnswer", device.AutoAnswer());
    inBuf_ = Number(this, "InBufSize", device.InBufSize());
    outBuf_ = Number(this, "OutBufSize", device.OutBufSize());

    auto* form = new QFormLayout;
    AddRows(form, {
                      {QCoreApplication::translate("Settings", "Port"), port_},
                      {QCoreApplication::translate("Settings", "Baud rate"), baud_},
                      {QCoreApplication::translate("Settings", "Parity"), parity_},
                      {QCoreApplication::translate("Settings", "Data bits"), dataBits_},
                      {QCoreApplication::translate("Settings", "Stop bits"), stopBits_},
                      {QCoreApplication::translate("Settings", "Flow control"), flow_},
                      {QCoreApplication::translate("Settings", "Auto answer (0-255)"), autoAnswer_},
                      {QCoreApplication::translate("Settings", "Input buffer (bytes)"), inBuf_},
                      {QCoreApplication::translate("Settings", "Output buffer (bytes)"), outBuf_},
                  });

    QDialogButtonBox* buttons = OkCancel(this);
    // Beside the settings, not among them: Enter's way through the fields stays as it was.
    if (device.PortOptionsSink) {
        // Only a device with a sink to store options gets the button. Without it options_ stays as
        // loaded, so Opened has no changes to hand to a sink that is not there.
        QPushButton* more = buttons->addButton(QCoreApplication::translate("Settings", "Port options..."),
                                               QDialogButtonBox::ActionRole);
        more->setObjectName(QStringLiteral("PortOptions"));
        more->setAutoDefault(false);
        connect(more, &QPushButton::clicked, this, [this] { EditOptions(); });
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The larger of each dimension is taken: a hint of 260 by 400 becomes 300 by 400.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));

    order_ = {port_, baud_, parity_, dataBits_, stopBits_, flow_, autoAnswer_, inBuf_, outBuf_};
    for (QWidget* w : order_) w->installEventFilter(this);
    // The edit inside the baud box is watched as well; eventFilter counts its keys as those of
    // baud_.
    baud_->lineEdit()->installEventFilter(this);
    port_->setFocus();
}

bool TCommSettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QWidget* field = watched == baud_->lineEdit() ? baud_ : qobject_cast<QWidget*>(watched);
        // Gives -1 for an object that is not one of the fields, and its keys then pass on
        // untouched. Of the nine fields the last has index 8, so Enter there goes on to the
        // dialog.
        const int at = order_.indexOf(field);
        // Enter moves on to the next field; only in the last one does it confirm.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && at >= 0 && at + 1 < order_.size()) {
            order_[at + 1]->setFocus();
            // The key ends here, or the dialog would take the same Enter as a confirmation.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The focus is moved before the box is shown, so that the user is back at the field to correct
// once the box closes.
void TCommSettingsDialog::Warn(QWidget* field, const QString& text)
{
    field->setFocus();
    ShowMessageBox({windowTitle(), text, TMsgIcon::Warning});
}

// Stops at the first field that fails, so one warning is shown at a time. Warn returns nothing;
// the comma after it supplies the false.
bool TCommSettingsDialog::CheckFields()
{
    // Filled by the checks but not used: Apply reads the texts again. The limits in both places
    // must stay the same.
    int value = 0;
    if (port_->currentIndex() < 0) return Warn(port_, QCoreApplication::translate("Settings", "Choose a port!")), false;
    if (baud_->currentText().trimmed().isEmpty())
        return Warn(baud_, QCoreApplication::translate("Settings", "Enter a baud rate!")), false;
    if (!ReadInt(baud_->currentText(), 1, INT32_MAX, value))
        return Warn(baud_, QCoreApplication::translate("Settings", "The baud rate must be a positive whole number!")),
               false;
    if (dataBits_->currentIndex() < 0)
        return Warn(dataBits_, QCoreApplication::translate("Settings", "Choose the data bits!")), false;
    if (parity_->currentIndex() < 0)
        return Warn(parity_, QCoreApplication::translate("Settings", "Choose the parity!")), false;
    if (stopBits_->currentIndex() < 0)
        return Warn(stopBits_, QCoreApplication::translate("Settings", "Choose the stop bits!")), false;
    if (flow_->currentIndex() < 0)
        return Warn(flow_, QCoreApplication::translate("Settings", "Choose the flow control!")), false;
    if (!ReadInt(autoAnswer_->text(), 0, 255, value))
        return Warn(autoAnswer_,
                    QCoreApplication::translate("Settings", "The auto answer must be a whole number from 0 to 255!")),
               false;
    // The message spells the minimum out as 4096, so its text has to change along with
    // kMinQueueSize; the same holds for the output buffer.
    if (!ReadInt(inBuf_->text(), kMinQueueSize, INT32_MAX, value))
        return Warn(inBuf_, QCoreApplication::translate("Settings",
                                                        "The input buffer must be a whole number of at least 4096!")),
               false;
    if (!ReadInt(outBuf_->text(), kMinQueueSize, INT32_MAX, value))
        return Warn(outBuf_, QCoreApplication::translate("Settings",
                                                         "The output buffer must be a whole number of at least 4096!")),
               false;
    return true;
}

// Relies on CheckFields having passed, which is why the results of ReadInt are not looked at. A
// setter may throw halfway through; ApplyAndOpen then puts the whole snapshot back.
void TCommSettingsDialog::Apply()
{
    int baud = 0, autoAnswer = 0, inBuf = 0, outBuf = 0;
    ReadInt(baud_->currentText(), 1, INT32_MAX, baud);
    ReadInt(autoAnswer_->text(), 0, 255, autoAnswer);
    ReadInt(inBuf_->text(), kMinQueueSize, INT32_MAX, inBuf);
    ReadInt(outBuf_->text(), kMinQueueSize, INT32_MAX, outBuf);

    device_.SetPortName(port_->currentData().toString());  // always closes the port
    device_.SetBaudRate(baud);
    device_.SetParity(static_cast<TParity>(parity_->currentIndex()));
    device_.SetDataBits(dataBits_->currentIndex() + 5);
    device_.SetStopBits(static_cast<TStopBits>(stopBits_->currentIndex()));
    device_.SetFlowControl(static_cast<TFlowControl>(flow_->currentIndex()));
    device_.SetAutoAnswer(autoAnswer);
    device_.SetInBufSize(inBuf);
    device_.SetOutBufSize(outBuf);
}

// Edits the options of the port chosen in the list, which need not be the device's current one.
// The result goes into options_ only; the device sees it on OK.
void TCommSettingsDialog::EditOptions()
{
    const String name = port_->currentData().toString();
    const int n = PortNumberOf(name);
    // Options are kept by port number, so a name without one has nowhere to put them.
    if (n <= 0) return;
    PortOptionsContext context;
    context.portName = name;
    context.driverOptions = BackendFor(DeviceOfPort(name, portMap_)).DriverOptions();
    int baud = 0;
    // A rate that cannot be read leaves the context's default in place instead of stopping the
    // edit.
    if (ReadInt(baud_->currentText(), 1, INT32_MAX, baud)) context.baud = baud;
    context.bitsPerCharacter =
        BitsPerCharacter(dataBits_->currentIndex() + 5, static_cast<TParity>(parity_->currentIndex()),
                         static_cast<TStopBits>(stopBits_->currentIndex()));
    context.silenceRule = device_.SilenceRule;
    const auto it = options_.find(n);
    const PortOptions current = it == options_.end() ? PortOptions() : it->second;
    // What the driver kept describes the last open, so it is passed on only if that very port is
    // open with these very options. The pointer leads into the device's own record, which the next
    // open overwrites.
    if (device_.Active() && device_.PortName() == name && device_.Options() == current) context.kept = &KeptOf(device_);
    TPortOptionsDialog dialog(current, context, this);
    if (dialog.exec() == QDialog::Accepted) options_[n] = dialog.Options();
}

// Compares with the map as loaded, so options edited and then set back are left out. Options reset
// to the defaults do count as a change if the map held others for that port.
std::map<int, PortOptions> TCommSettingsDialog::ChangedOptions() const
{
    std::map<int, PortOptions> changed;
    for (const auto& [n, options] : options_)
        if (options != portMap_.OptionsOf(n)) changed.emplace(n, options);
    return changed;
}

void TCommSettingsDialog::ApplyAndOpen()
{
    if (!CheckFields()) return;
    // Has to be taken before Apply touches the device, as it is what a failure restores.
    const Snapshot before = Take(device_);
    // The open takes the new options before they are stored: stored only once the port has
    // opened with them, and not at all when it cannot.
    const std::map<int, PortOptions> changed = ChangedOptions();
    const std::function<PortMapping()> source = device_.PortMapSource;
    // The open reads the map as it starts.
    struct Overlay {
        TCommPort& device;
        const std::function<PortMapping()>& source;
        // Runs on each way out, also while the line is still awaited: by then Begin has copied the
        // options into its PendingOpen. The references hold because source is declared before the
        // overlay and so outlives it.
        ~Overlay() { device.PortMapSource = source; }
    } overlay{device_, source};
    if (!changed.empty())
        device_.PortMapSource = [source, changed] {
            PortMapping map = source ? source() : PortMapping();
            for (const auto& [n, options] : changed) {
                // emplace does not replace an existing entry, so the old one goes first. Options
                // equal to the defaults are then simply left out: a port reset to them ends up
                // with no entry.
                map.options.erase(n);
                if (options != PortOptions()) map.options.emplace(n, options);
            }
            return map;
        };
    // The old options come back with the old settings.
    const std::function<void()> putBack = [this, before, source] {
        // Needed here besides the overlay, since a failure can be reported while the overlay is
        // still in force. It comes before Restore, which may reopen the port and would read the
        // new options again.
        device_.PortMapSource = source;
        Restore(device_, before, wasOpen_);
    };
    try {
        Apply();
        if (wasOpen_ || activate_) {
            // The callback runs inside this call if the open fails or is ready at once, else later
            // from the event loop. By then the dialog may be gone, hence the QPointer; putBack
            // uses the dialog too, and is reached only through Opened.
            device_.StartOpen([self = QPointer<TCommSettingsDialog>(this), putBack, changed](const EComm32Error* e) {
                if (self) self->Opened(e, changed, putBack);
            });
            return;
        }
    } catch (const Exception& e) {
        // A setting that the device refuses ends the same way as a failed open.
        Opened(&e, changed, putBack);
        return;
    } catch (...) {
        // Not one of ours: the old settings all the same, and the default error box.
        putBack();
        port_->setFocus();
        throw;
    }
    // Reached when the port was closed and is not to be activated: the settings are in place, and
    // there is no open to wait for.
    Opened(nullptr, changed, putBack);
}

// Ends an OK either way; a null failure means that the settings were applied and the port, if
// asked for, is open.
void TCommSettingsDialog::Opened(const Exception* failure, const std::map<int, PortOptions>& changed,
                                 const std::function<void()>& putBack)
{
    try {
        // Thrown again so that a failed open and a sink that cannot store the options share the
        // handlers below.
        if (failure) throw Exception(failure->Message(), failure->Details());
        if (!changed.empty()) device_.PortOptionsSink(changed);
    } catch (const Exception& e) {
        // Also undoes an open that succeeded when its options could not be stored: the port goes
        // back to its old settings.
        putBack();
        ShowMessageBox({windowTitle(), e.Message(), TMsgIcon::Error, e.Details()});
        port_->setFocus();
        return;
    } catch (...) {
        putBack();
        port_->setFocus();
        throw;
    }
    // Open as asked, though not all as asked: the driver clamped a delay, or has no low latency.
    if (device_.Active()) {
        // Asked only of an open port, as KeptOf tells of the last open and would be out of date
        // for a closed one.
        const QStringList notKept = NotKeptLines(device_.Options(), KeptOf(device_));
        if (!notKept.isEmpty())
            ShowMessageBox({windowTitle(),
                            (QStringList(QCoreApplication::translate(
                                 "PortOptions", "The port is open, but the driver did not take every option as set:")) +
                             notKept)
                                .join(u'\n'),
                            TMsgIcon::Warning});
    }
    // The base class is called by name: this class's own accept would queue another ApplyAndOpen.
    QDialog::accept();
}

// Whatever OK raises goes to the default handler. An OK or a Cancel that waited behind the other
// finds the dialog closed, and does nothing; one that comes while the port opens waits for it.
void TCommSettingsDialog::accept()
{
    UserActions().Run([self = QPointer<TCommSettingsDialog>(this)] {
        // The pointer covers a dialog already destroyed, isVisible one that is closed but still
        // exists.
        if (self && self->isVisible()) self->ApplyAndOpen();
    });
}

void TCommSettingsDialog::reject()
{
    UserActions().Run([self = QPointer<TCommSettingsDialog>(this)] {
        if (self && self->isVisible()) self->QDialog::reject();
    });
}

// Gives true only once the settings were applied and any open asked for has succeeded. exec runs
// an event loop of its own, which lets a pending open finish while the dialog is up.
bool TZuCommDevice::SettingsDialog(QWidget* owner, bool activate)
{
    TCommSettingsDialog dialog(*this, owner, activate);
    return dialog.exec() == QDialog::Accepted;
}
