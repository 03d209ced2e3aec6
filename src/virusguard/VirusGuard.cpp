#include "virusguard/VirusGuard.h"

#include <QGroupBox>

VirusGuard::VirusGuard(GuardContext& context, QObject* parent) : QObject(parent), m_context(context) {}
VirusGuard::~VirusGuard() = default;
void VirusGuard::StartVirusGuard() {}
void VirusGuard::StopVirusGuard() {}
void VirusGuard::TestReg() {}
QWidget* VirusGuard::createDebugFrame(QWidget* parent)
{
    return new QGroupBox(QStringLiteral("Virus-Guard Debug"), parent);
}
