/*
 * Gives marked widgets their own accessibility interfaces through a single factory installed on
 * first use. Each set... function tags its widget with a dynamic property. factory reads the tags
 * whenever Qt asks for an interface and returns a window-role interface, a ReadOnlyField or a
 * ToggleButton. It returns null for anything else, which leaves the interface to Qt. A tag set
 * after Qt has already made an interface for the widget counts only once that interface is
 * deleted, which setAccessibleToggleButton does.
 */
#include "ui/Accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QLineEdit>
#include <QWidget>

namespace {

// The property names factory tests; each set... function sets one on its widget.
const char kWindowProperty[] = "tarvoltWindowRole";
const char kReadOnlyProperty[] = "tarvoltReadOnlyField";
const char kToggleProperty[] = "tarvoltToggleButton";

// A text field that shows its text to assistive tools through the text
// interface (what screen readers read) and refuses every change.
class ReadOnlyField : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    // The role stays EditableText, while state() marks the field read-only and not editable.
    explicit ReadOnlyField(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // The Value text is the field's whole text.
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.selectableText = true;
        return s;
    }

    // Text interface.
    void selection(int index, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // Only index 0 exists. With no selected text both offsets stay 0.
        if (index == 0 && edit()->hasSelectedText()) {
            *startOffset = edit()->selectionStart();
            *endOffset = edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override
    {
        if (index == 0)
            edit()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = edit()->text();
        // Offsets out of range give empty text; an end past the text is cut by mid, so "abc" with
        // 1 and 10 gives "bc".
        if (startOffset < 0 || endOffset < startOffset || startOffset > all.size())
            return {};
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint& point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int) override { edit()->setCursorPosition(startIndex); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = offset < 0 ? -1 : 0;
        *endOffset = offset < 0 ? -1 : characterCount();
        return {};
    }

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
};

// The button's own text without its '&' marks, and the Alt key they make.
QString withoutMnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "&&" yields one '&' and a single '&' is dropped, so "Save && E&xit" becomes "Save &
        // Exit".
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                out += text.at(++i);
            continue;
        }
        out += text.at(i);
    }
    return out;
}

QString mnemonicKey(const QString& text)
{
    // The first single '&' with a character after it decides the key; "&&" is skipped, and a
    // trailing '&' is never reached by the loop. "E&xit" yields Alt+X in the platform's own text.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(text.at(i + 1).toUpper().unicode())))
            .toString(QKeySequence::NativeText);
    }
    return {};
}

class ToggleButton : public QAccessibleWidget
{
public:
    explicit ToggleButton(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // A set accessible name wins over the button's text.
            if (!button()->accessibleName().isEmpty())
                return button()->accessibleName();
            return withoutMnemonic(button()->text());
        case QAccessible::Accelerator:
            return mnemonicKey(button()->text());
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        // A checked button also reads as pressed, as while it is held down.
        s.pressed = button()->isChecked() || button()->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers only the inherited actions, and doAction then ignores even
        // those.
        if (widget()->isEnabled())
            names << toggleAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (!widget()->isEnabled())
            return;
        if (name == toggleAction() || name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // Tags are tested in this order, so a widget tagged as a window gets the window role whatever
    // its other tags.
    if (object->property(kWindowProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (auto* edit = qobject_cast<QLineEdit*>(object); edit && edit->property(kReadOnlyProperty).toBool())
        return new ReadOnlyField(edit);
    if (auto* button = qobject_cast<QAbstractButton*>(object);
        button && button->property(kToggleProperty).toBool())
        return new ToggleButton(button);
    return nullptr;
}

void installFactory()
{
    // The static local runs the lambda once, so the factory is installed once however many widgets
    // are tagged.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Qt keeps the first interface made for an object; one that Qt made before
// the object was marked (a tool bar makes its buttons' while building them)
// goes, so the next question gets ours.
template <typename Ours> void replaceEarlierInterface(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    // The dynamic_cast keeps an interface of our own type from being deleted and made again.
    if (iface && !dynamic_cast<Ours*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace

void setAccessibleWindowRole(QWidget* window)
{
    installFactory();
    // No earlier interface is removed here, so the tag counts only for a widget Qt has not yet
    // made one for.
    window->setProperty(kWindowProperty, true);
}

void setAccessibleReadOnlyField(QLineEdit* edit)
{
    installFactory();
    edit->setProperty(kReadOnlyProperty, true);
}

void setAccessibleToggleButton(QAbstractButton* button)
{
    installFactory();
    button->setProperty(kToggleProperty, true);
    replaceEarlierInterface<ToggleButton>(button);
}
