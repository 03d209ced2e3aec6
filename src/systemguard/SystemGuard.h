#pragma once

#include <QObject>

struct GuardContext;
class QWidget;

// System-Guard: watches the system directory for new program files.
class SystemGuard : public QObject
{
    Q_OBJECT
public:
    explicit SystemGuard(GuardContext& context, QObject* parent = nullptr);
    ~SystemGuard() override;

    // refreshOnly false: switch on (baseline, poll, row); true: re-read the listing.
    void StartSystemGuard(bool refreshOnly);
    void StopSystemGuard();
    // The "System-Guard Debug" frame for the main window's debug area.
    QWidget* createDebugFrame(QWidget* parent);

private:
    GuardContext& m_context;
};
