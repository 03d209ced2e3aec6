#include "whois/IspLookupView.h"

IspLookupView::IspLookupView(EventLog& log, QWidget* parent) : QWidget(parent), m_log(log)
{
    setObjectName(QStringLiteral("ISPLookupFrame"));
}
IspLookupView::~IspLookupView() = default;
void IspLookupView::setBanner(const QPixmap&) {}
