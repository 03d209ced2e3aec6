#include "app/frmStartup.h"

frmStartup::frmStartup(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmStartup"));
    setAttribute(Qt::WA_DeleteOnClose);
}
frmStartup::~frmStartup() = default;
