/*
 * Tags a widget with a property and, on the first call only, installs an accessibility factory
 * that reports each tagged widget with the Window role.
 */
#include "ui/WindowRole.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

const char kProperty[] = "tarvoltWindowRole";

QAccessibleInterface* windowFactory(const QString&, QObject* object)
{
    // Returning null for an untagged object leaves it to Qt's other factories.
    if (object && object->isWidgetType() && object->property(kProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void setAccessibleWindowRole(QWidget* window)
{
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    Q_UNUSED(installed);
    window->setProperty(kProperty, true);
}
