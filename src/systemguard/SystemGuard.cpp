#include "systemguard/SystemGuard.h"

#include <QGroupBox>

SystemGuard::SystemGuard(GuardContext& context, QObject* parent) : QObject(parent), m_context(context) {}
SystemGuard::~SystemGuard() = default;
void SystemGuard::StartSystemGuard(bool) {}
void SystemGuard::StopSystemGuard() {}
QWidget* SystemGuard::createDebugFrame(QWidget* parent)
{
    return new QGroupBox(QStringLiteral("System-Guard Debug"), parent);
}
