#pragma once

#include "virusguard/AutoStartKeys.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <array>

struct GuardContext;
class QListWidget;
class QWidget;
class VirusGuardMSG;

// Virus-Guard: watches the six auto-start keys of the registry store. At
// switch-on it takes each key's value names as its baseline; every poll it
// re-reads the keys and reports a name that is not in its key's baseline.
class VirusGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr int PollInterval = 2000; // ms

    explicit VirusGuard(GuardContext& context, QObject* parent = nullptr);
    ~VirusGuard() override;

    void StartVirusGuard();
    void StopVirusGuard();
    // The debug area's "Test Reg" button: writes two test entries.
    void TestReg();
    // The "Virus-Guard Debug" frame for the main window's debug area.
    QWidget* createDebugFrame(QWidget* parent);

    // One tick of the poll timer: reads key n and compares it before key n + 1.
    void poll();
    // Reports the first new name of the current list of watched key n (in
    // silent mode every new name); nothing while an alert is showing.
    void ReportAutoStartChange(BaselineList& baseline, const QStringList& current, int n);
    // Takes a name into the baseline of watched key n (the alert's Ignore actions).
    void addToBaseline(int n, const QString& name);

    bool isActive() const { return m_timer.isActive(); }
    int pollInterval() const { return m_timer.interval(); }
    QStringList baseline(int n) const { return m_baseline[std::size_t(n - 1)].names(); }
    QStringList current(int n) const { return m_current[std::size_t(n - 1)]; }
    // The alert window this guard opened last, while it exists.
    VirusGuardMSG* alertWindow() const;

private:
    QStringList enumerate(int n);
    QString readEntryData(int n, const QString& name);
    void clearLists();
    void syncDebugLists();

    GuardContext& m_context;
    QTimer m_timer; // VirusGuardTmr
    std::array<BaselineList, AutoStart::KeyCount> m_baseline;
    std::array<QStringList, AutoStart::KeyCount> m_current;
    std::array<QPointer<QListWidget>, AutoStart::KeyCount> m_baselineViews;
    std::array<QPointer<QListWidget>, AutoStart::KeyCount> m_currentViews;
    QPointer<VirusGuardMSG> m_alertWindow;
    bool m_polling = false;
};
