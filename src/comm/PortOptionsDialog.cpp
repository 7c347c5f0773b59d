/*
 * Shows one port's options as form fields, checks them on OK and tells the user where the driver
 * or the line rule differs from what was set. The constructor fills the fields from the options it
 * is given, and Check reads them back by box index, so the order of each box's entries is part of
 * the contract between the two. Until a check passes, the stored options stay those the dialog was
 * opened with, and the notes under the form are compared with these and not with the edits.
 */
#include "comm/PortOptionsDialog.h"

#include "comm/DialogFields.h"
#include "comm/PortNames.h"
#include "vcl/MessageSink.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Absent: as the driver leaves it.
QString Unset()
{
    // Looked up at each call, and used both for the box entry and in Check's warning, so the
    // message names the choice just as the box shows it.
    return QCoreApplication::translate("PortOptions", "not set");
}

// The index of each entry equals its value, which is why Check can read such a box as
// currentIndex() == 1.
QComboBox* Bit(QWidget* parent, const char* name, bool on)
{
    return Choice(parent, name, {QStringLiteral("0"), QStringLiteral("1")}, on ? 1 : 0);
}

// Absent (as the driver leaves it), 0 or 1.
QComboBox* Level(QWidget* parent, const char* name, const std::optional<bool>& level)
{
    // Three states need three entries: absent is index 0, false is 1 and true is 2. LevelOf undoes
    // this, so both change together.
    return Choice(parent, name, {Unset(), QStringLiteral("0"), QStringLiteral("1")}, level ? (*level ? 2 : 1) : 0);
}

// The inverse of Level: index 2 gives true, index 1 gives false, and index 0 gives no value, which
// is not the same as false.
std::optional<bool> LevelOf(const QComboBox* box)
{
    return box->currentIndex() == 0 ? std::nullopt : std::optional<bool>(box->currentIndex() == 2);
}

// A field's number, by the rule of the option lines it is stored as.
bool ReadNumber(const QString& text, int min, int max, int& value)
{
    // Blanks around the number are allowed. Both ends of the range are passed on from the caller,
    // which quotes the upper one in its warning.
    const std::optional<int> n = OptionNumber(text.trimmed(), min, max);
    // On failure the caller's value stays as it was.
    if (n) value = *n;
    return n.has_value();
}

QString OnOff(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

// Each group is compared only where something was asked and the driver gave an answer to it; an
// option left alone yields no line.
QStringList NotKeptLines(const PortOptions& asked, const DriverKept& kept)
{
    QStringList lines;
    if (asked.rs485 && kept.rs485) {
        const auto flag = [&](const char* name, bool wanted, std::uint32_t bit) {
            // The mask leaves the bit's own value, which need not be 1; turning it into a bool
            // makes it comparable with the wanted setting.
            const bool has = kept.rs485Flags & bit;
            if (has != wanted)
                lines << QCoreApplication::translate("PortOptions", "%1: set %2, the driver has %3")
                             .arg(QLatin1String(name), OnOff(wanted), OnOff(has));
        };
        // Any difference counts, in either direction: 1000 asked and 100 kept gives "set 1000 ms,
        // the driver has 100 ms".
        const auto delay = [&](const char* name, int wanted, int has) {
            if (has != wanted)
                lines << QCoreApplication::translate("PortOptions", "%1: set %2 ms, the driver has %3 ms")
                             .arg(QLatin1String(name))
                             .arg(wanted)
                             .arg(has);
        };
        flag("RS485RtsOnSend", asked.rs485RtsOnSend, SER_RS485_RTS_ON_SEND);
        flag("RS485RtsAfterSend", asked.rs485RtsAfterSend, SER_RS485_RTS_AFTER_SEND);
        delay("RS485DelayBefore", asked.rs485DelayBeforeMs, kept.rs485DelayBeforeMs);
        delay("RS485DelayAfter", asked.rs485DelayAfterMs, kept.rs485DelayAfterMs);
        flag("RS485RxDuringTx", asked.rs485RxDuringTx, SER_RS485_RX_DURING_TX);
    }
    // A mode that is off counts as refused only if it was really asked for at the open, hence the
    // middle condition.
    if (asked.lowLatency && kept.lowLatencyAsked && !kept.lowLatency)
        lines << QCoreApplication::translate("PortOptions", "LowLatency: this port has no low-latency mode");
    // The test of wanted is for presence, not for its value: a refused 0 is reported just like a
    // refused 1.
    const auto level = [&](const char* name, const std::optional<bool>& wanted, bool refused) {
        if (wanted && refused)
            lines << QCoreApplication::translate("PortOptions", "%1: set %2, the driver cannot set it")
                         .arg(QLatin1String(name), OnOff(*wanted));
    };
    level("DTR", asked.dtr, kept.dtrRefused);
    // The kernel drives RTS in RS-485 mode, so a level for it is not reported then. Check turns
    // that pair down, but the options the dialog was opened with have not been through Check.
    level("RTS", asked.rs485 ? std::nullopt : asked.rts, kept.rtsRefused);
    return lines;
}

// The context is moved from here, so the body must read context_ and not the parameter.
TPortOptionsDialog::TPortOptionsDialog(const PortOptions& options, PortOptionsContext context, QWidget* owner)
    : QDialog(owner), options_(options), context_(std::move(context))
{
    setWindowTitle(QCoreApplication::translate("PortOptions", "%1 options").arg(context_.portName));
    setObjectName(QStringLiteral("PortOptionsDialog"));

    const PortOptions& o = options;
    rs485_ = Choice(this, "RS485", {QStringLiteral("off"), QStringLiteral("on")}, o.rs485 ? 1 : 0);
    rtsOnSend_ = Bit(this, "RS485RtsOnSend", o.rs485RtsOnSend);
    rtsAfterSend_ = Bit(this, "RS485RtsAfterSend", o.rs485RtsAfterSend);
    delayBefore_ = TextField(this, "RS485DelayBefore", QString::number(o.rs485DelayBeforeMs));
    delayAfter_ = TextField(this, "RS485DelayAfter", QString::number(o.rs485DelayAfterMs));
    rxDuringTx_ = Bit(this, "RS485RxDuringTx", o.rs485RxDuringTx);
    echo_ = Choice(this, "Echo", {QStringLiteral("keep"), QStringLiteral("drop")}, o.echoDrop ? 1 : 0);
    lowLatency_ = Bit(this, "LowLatency", o.lowLatency);
    dtr_ = Level(this, "DTR", o.dtr);
    rts_ = Level(this, "RTS", o.rts);
    silence_ = TextField(this, "Silence", o.silenceMs ? QString::number(*o.silenceMs) : QString());
    // Empty: the default, which at 110 and 300 bit/s is 3.5 characters.
    const std::uint32_t standard = context_.silenceRule && context_.baud > 0
                                       ? context_.silenceRule(context_.baud, context_.bitsPerCharacter, {})
                                       : 30;
    // Only a placeholder: the field itself stays empty, so Check leaves the silence absent and
    // does not store the default as the user's own number.
    silence_->setPlaceholderText(QString::number(standard));
    framing_ = Choice(this, "Framing", {QStringLiteral("ticks"), QStringLiteral("line"), QStringLiteral("modbus")},
                      int(o.framing));

    auto* form = new QFormLayout;
    AddRows(
        form,
        {
            {QCoreApplication::translate("PortOptions", "RS-485 mode (RS485)"), rs485_},
            {QCoreApplication::translate("PortOptions", "RTS while sending (RS485RtsOnSend)"), rtsOnSend_},
            {QCoreApplication::translate("PortOptions", "RTS after sending (RS485RtsAfterSend)"), rtsAfterSend_},
            {QCoreApplication::translate("PortOptions", "Delay before sending, ms (RS485DelayBefore)"), delayBefore_},
            {QCoreApplication::translate("PortOptions", "Delay after sending, ms (RS485DelayAfter)"), delayAfter_},
            {QCoreApplication::translate("PortOptions", "Receive while sending (RS485RxDuringTx)"), rxDuringTx_},
            {QCoreApplication::translate("PortOptions", "Echo"), echo_},
            {QCoreApplication::translate("PortOptions", "Low latency (LowLatency)"), lowLatency_},
            {QStringLiteral("DTR"), dtr_},
            {QStringLiteral("RTS"), rts_},
            {QCoreApplication::translate("PortOptions", "Silence between frames, ms (Silence)"), silence_},
            {QCoreApplication::translate("PortOptions", "Frames cut by (Framing)"), framing_},
        });
    // A server's line is the server's: only what the program itself does works there.
    if (!context_.driverOptions)
        for (QWidget* w : std::initializer_list<QWidget*>{rs485_, rtsOnSend_, rtsAfterSend_, delayBefore_, delayAfter_,
                                                          rxDuringTx_, lowLatency_, dtr_, rts_})
            w->setEnabled(false);

    notes_ = new QLabel(this);
    notes_->setObjectName(QStringLiteral("Notes"));
    notes_->setWordWrap(true);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Connected only once notes_ exists, because ShowNotes writes to it. The silence was filled in
    // before this, so the first notes need the direct call below.
    connect(silence_, &QLineEdit::textChanged, this, [this] { ShowNotes(); });
    ShowNotes();

    QDialogButtonBox* buttons = OkCancel(this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(notes_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // grows and shrinks with its notes
    rs485_->setFocus();
}

// Builds the whole text anew at each change of the silence, so a note that no longer applies
// disappears.
void TPortOptionsDialog::ShowNotes()
{
    QStringList notes;
    if (!context_.driverOptions)
        notes << QCoreApplication::translate("PortOptions",
                                             "A network port: only Echo, Silence and Framing take effect");
    int ms = 0;
    // An empty or invalid silence gives no note here; Check deals with it on OK. As the number is
    // at least 1, the cast to unsigned cannot wrap.
    if (ReadNumber(silence_->text(), 1, kMaxSilenceMs, ms) && context_.baud > 0 && context_.silenceRule) {
        const std::uint32_t used = context_.silenceRule(context_.baud, context_.bitsPerCharacter, std::uint32_t(ms));
        // At 300 baud with 10 bits a character, 3.5 characters last about 117 ms, so a typed 50 is
        // the kind of value that gets this note.
        if (used > std::uint32_t(ms))
            notes << QCoreApplication::translate(
                         "PortOptions", "A silence of %1 ms is shorter than 3.5 characters at %2 baud: %3 ms is taken")
                         .arg(ms)
                         .arg(context_.baud)
                         .arg(used);
    }
    // The pointer is not owned and is read again at each change of the silence, so what it points
    // to must outlive the dialog.
    if (context_.kept) {
        const DriverKept& k = *context_.kept;
        if (k.rs485)
            notes << QCoreApplication::translate("PortOptions",
                                                 "The driver has: RS485RtsOnSend=%1 RS485RtsAfterSend=%2 "
                                                 "RS485DelayBefore=%3 RS485DelayAfter=%4 RS485RxDuringTx=%5")
                         .arg(OnOff(k.rs485Flags & SER_RS485_RTS_ON_SEND),
                              OnOff(k.rs485Flags & SER_RS485_RTS_AFTER_SEND))
                         .arg(k.rs485DelayBeforeMs)
                         .arg(k.rs485DelayAfterMs)
                         .arg(OnOff(k.rs485Flags & SER_RS485_RX_DURING_TX));
        // Compared with options_, not the fields: the driver's answer belongs to the options the
        // port was opened with, and an edit it never saw would look like a refusal.
        notes << NotKeptLines(options_, k);
    }
    notes_->setText(notes.join(u'\n'));
    // An empty label is hidden so that it takes no room in the fixed-size layout.
    notes_->setVisible(!notes.isEmpty());
}

// Returns nothing, so Check writes "return Warn(...), false" to warn and fail in one statement.
void TPortOptionsDialog::Warn(QWidget* field, const QString& text)
{
    field->setFocus();
    ShowMessageBox({windowTitle(), text, TMsgIcon::Warning});
}

// Fills a local copy and stops at the first fault, so a failed OK leaves options_ untouched.
bool TPortOptionsDialog::Check()
{
    PortOptions o;
    o.rs485 = rs485_->currentIndex() == 1;
    o.rs485RtsOnSend = rtsOnSend_->currentIndex() == 1;
    o.rs485RtsAfterSend = rtsAfterSend_->currentIndex() == 1;
    // Checked even with RS-485 off, because the delays are stored either way.
    if (!ReadNumber(delayBefore_->text(), 0, kMaxRs485DelayMs, o.rs485DelayBeforeMs))
        return Warn(delayBefore_, QCoreApplication::translate(
                                      "PortOptions", "The delay before sending must be a whole number from 0 to %1!")
                                      .arg(kMaxRs485DelayMs)),
               false;
    if (!ReadNumber(delayAfter_->text(), 0, kMaxRs485DelayMs, o.rs485DelayAfterMs))
        return Warn(delayAfter_, QCoreApplication::translate(
                                     "PortOptions", "The delay after sending must be a whole number from 0 to %1!")
                                     .arg(kMaxRs485DelayMs)),
               false;
    o.rs485RxDuringTx = rxDuringTx_->currentIndex() == 1;
    o.echoDrop = echo_->currentIndex() == 1;
    // Without reception while it sends the transceiver hears no echo, and a 05H or 06H reply the
    // same as its request would be dropped as one.
    // A network port keeps what the file says of the rest, which it does not use.
    if (context_.driverOptions && o.rs485 && o.echoDrop && !o.rs485RxDuringTx)
        return Warn(echo_,
                    QCoreApplication::translate(
                        "PortOptions", "In RS-485 mode the echo can be dropped only with RS485RxDuringTx at 1!")),
               false;
    // Disabled boxes are read too: they still hold what the constructor put in, so a network
    // port's driver options come back unchanged.
    o.lowLatency = lowLatency_->currentIndex() == 1;
    o.dtr = LevelOf(dtr_);
    o.rts = LevelOf(rts_);
    // Tests whether a level is chosen at all, so RTS at 0 conflicts just as RTS at 1 does.
    if (context_.driverOptions && o.rs485 && o.rts)
        return Warn(rts_,
                    QCoreApplication::translate("PortOptions", "In RS-485 mode the kernel drives RTS: choose \"%1\"!")
                        .arg(Unset())),
               false;
    int ms = 0;
    // Blank is a valid answer and leaves silenceMs absent, so the default applies; a typed 30
    // would be stored as a fixed 30 at any rate.
    if (!silence_->text().trimmed().isEmpty()) {
        if (!ReadNumber(silence_->text(), 1, kMaxSilenceMs, ms))
            return Warn(silence_,
                        QCoreApplication::translate("PortOptions", "The silence must be a whole number from 1 to %1!")
                            .arg(kMaxSilenceMs)),
                   false;
        o.silenceMs = ms;
    }
    o.framing = PortFraming(framing_->currentIndex());
    options_ = o;
    return true;
}

// The dialog stays open while a field is refused. After Cancel, Options() still gives what the
// dialog was opened with.
void TPortOptionsDialog::accept()
{
    if (Check()) QDialog::accept();
}
