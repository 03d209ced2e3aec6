#include "netguard/NetGuard.h"

#include <QGroupBox>

NetGuard::NetGuard(GuardContext& context, QObject* parent) : QObject(parent), m_context(context) {}
NetGuard::~NetGuard() = default;
void NetGuard::StartNetGuard(bool) {}
void NetGuard::StopNetGuard(bool) {}
void NetGuard::LoadIgnoreList() {}
void NetGuard::ClearIgnoreList() {}
QWidget* NetGuard::createDebugFrame(QWidget* parent)
{
    return new QGroupBox(QStringLiteral("NetGuard Debug"), parent);
}
