#include "ui/Accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QWidget>

namespace {

const char kWindowProperty[] = "tarvoltWindowRole";
const char kReadOnlyProperty[] = "tarvoltReadOnlyField";

class ReadOnlyField : public QAccessibleWidget
{
public:
    explicit ReadOnlyField(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<QLineEdit*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        return s;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (object->property(kWindowProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (auto* edit = qobject_cast<QLineEdit*>(object); edit && edit->property(kReadOnlyProperty).toBool())
        return new ReadOnlyField(edit);
    return nullptr;
}

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void setAccessibleWindowRole(QWidget* window)
{
    installFactory();
    window->setProperty(kWindowProperty, true);
}

void setAccessibleReadOnlyField(QLineEdit* edit)
{
    installFactory();
    edit->setProperty(kReadOnlyProperty, true);
}
