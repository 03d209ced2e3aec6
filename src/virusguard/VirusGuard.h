#pragma once

#include <QObject>

struct GuardContext;
class QWidget;

// Virus-Guard: watches the six auto-start keys of the registry store.
class VirusGuard : public QObject
{
    Q_OBJECT
public:
    explicit VirusGuard(GuardContext& context, QObject* parent = nullptr);
    ~VirusGuard() override;

    void StartVirusGuard();
    void StopVirusGuard();
    // The debug area's "Test Reg" button: writes two test entries.
    void TestReg();
    // The "Virus-Guard Debug" frame for the main window's debug area.
    QWidget* createDebugFrame(QWidget* parent);

private:
    GuardContext& m_context;
};
