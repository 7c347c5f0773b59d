#pragma once
// What the component's dialogs are built of: named fields, rows labelled for assistive tools,
// and the OK and Cancel buttons.

#include "vcl/System.h"

#include <QStringList>
#include <initializer_list>
#include <utility>

class QComboBox;
class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLineEdit;
class QWidget;

QComboBox* Choice(QWidget* parent, const char* name, const QStringList& items, int current);
QLineEdit* TextField(QWidget* parent, const char* name, const String& text);

// A row for each field, its label ("name:") the field's buddy and its name the field's
// accessible name.
void AddRows(QFormLayout* form, std::initializer_list<std::pair<QString, QWidget*>> rows);

// 确定 (OK, the default) and 取消 (Cancel), for the dialog's accept and reject.
QDialogButtonBox* OkCancel(QDialog* dialog);
