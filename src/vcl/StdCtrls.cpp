#include "vcl/StdCtrls.h"

#include "vcl/UserActions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <limits>

namespace {

// A status label as assistive tools see it: a status whose name is its text.
class StatusAccessible : public QAccessibleWidget {
public:
    explicit StatusAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

}  // namespace

QAccessibleInterface* StatusLabelAccessible(const QString&, QObject* object)
{
    auto* label = dynamic_cast<TLabel*>(object);
    return label && label->Status() ? new StatusAccessible(label) : nullptr;
}

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const String& caption)
{
    setText(caption);
    sizedByText_ = AutoSize;
    if (AutoSize) resize(sizeHint());
    if (status_ && QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A label that follows its text follows a new face too.
    if (event->type() == QEvent::FontChange && sizedByText_) resize(sizeHint());
}

void TLabel::SetStatus(bool status)
{
    status_ = status;
    // Qt keeps the interface it made for the label before; the next one is made anew.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(this);
    if (known && (known->role() == QAccessible::StatusBar) != status)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

void TButton::Click()
{
    UserActions().Run([self = QPointer<TButton>(this)] {
        if (self && self->OnClick) self->OnClick(self);  // a button gone while it waited does nothing
    });
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !event->isAutoRepeat() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max());  // no length limit of its own
}

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A log grows without bound; an undo history of every appended line would double it.
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);  // Tab moves on, as in any dialog; the logs take no tabs
}

QMenu* TMemo::ContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    if (OnContextMenu) {
        menu->addSeparator();
        OnContextMenu(*menu);
    }
    return menu;
}

void TMemo::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = ContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TMemoLines::Add(const String& line)
{
    QTextDocument* doc = memo_.document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // A text the user typed without a final line break gets one first, so the new line
    // stands on its own.
    const QTextBlock last = doc->lastBlock();
    cursor.insertText(last.length() > 1 ? u'\n' + line + u'\n' : line + u'\n');
    memo_.setTextCursor(cursor);
    memo_.ensureCursorVisible();
}

void TMemoLines::Clear()
{
    memo_.clear();
}

int TMemoLines::Count() const
{
    const QTextDocument* doc = memo_.document();
    const int blocks = doc->blockCount();
    return doc->lastBlock().length() > 1 ? blocks : blocks - 1;
}

String TMemoLines::operator[](int index) const
{
    if (index < 0 || index >= Count()) throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return memo_.document()->findBlockByNumber(index).text();
}

String TMemoLines::Text() const
{
    return memo_.toPlainText();
}
