/*
 * Builds the parts of a dialog as Qt widgets and returns plain pointers that the caller need not
 * delete, since the parent passed in owns each one; AddRows then lays finished fields out in a
 * form.
 */
#include "comm/DialogFields.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

QComboBox* Choice(QWidget* parent, const char* name, const QStringList& items, int current)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    // Must follow addItems, because an index set on an empty box selects nothing; -1 leaves the
    // box with no choice.
    box->setCurrentIndex(current);
    return box;
}

QLineEdit* TextField(QWidget* parent, const char* name, const String& text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

void AddRows(QFormLayout* form, std::initializer_list<std::pair<QString, QWidget*>> rows)
{
    for (const auto& [label, field] : rows) {
        const QString& name = label;
        // "Baud" shows as "Baud:", while the accessible name below stays "Baud", without the
        // colon.
        form->addRow(name + u':', field);
        field->setAccessibleName(name);
    }
}

QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QCoreApplication::translate("Settings", "OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QCoreApplication::translate("Settings", "Cancel"), QDialogButtonBox::RejectRole);
    // Object names stay the same in every language, unlike the translated button texts, so lookups
    // by name keep working.
    ok->setObjectName(QStringLiteral("OK"));
    cancel->setObjectName(QStringLiteral("Cancel"));
    ok->setDefault(true);
    // The dialog's own accept and reject, which a dialog may override.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
