#pragma once

#include <QObject>

struct GuardContext;
class QWidget;

// Net-Guard: the six-port trap, its alert and the ignore list.
class NetGuard : public QObject
{
    Q_OBJECT
public:
    explicit NetGuard(GuardContext& context, QObject* parent = nullptr);
    ~NetGuard() override;

    void StartNetGuard(bool quiet);
    void StopNetGuard(bool quiet);
    // Fills the in-memory ignore list from the store (run once by LoadOptions).
    void LoadIgnoreList();
    // The Options view's "&Clear Net-Guard Ignore List" button.
    void ClearIgnoreList();
    // The "NetGuard Debug" frame for the main window's debug area.
    QWidget* createDebugFrame(QWidget* parent);

private:
    GuardContext& m_context;
};
