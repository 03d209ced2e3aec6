#pragma once

#include "virusguard/AutoStartKeys.h"
#include "virusguard/VirusGuardPresenter.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>

struct GuardContext;

// Virus-Guard: watches the six auto-start keys of the registry store. At
// switch-on it takes each key's value names as its baseline; every poll it
// re-reads the keys and reports a name that is not in its key's baseline.
// The alert window and the debug lists are the presenter's.
class VirusGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr int PollInterval = 2000; // ms
    // No command line is longer; larger data is read only this far.
    static constexpr qsizetype kEntryDataLimit = 64 * 1024;

    VirusGuard(GuardContext& context, VirusGuardPresenter& presenter, QObject* parent = nullptr);
    ~VirusGuard() override;

    void StartVirusGuard();
    void StopVirusGuard();
    // The debug area's "Test Reg" button: writes two test entries.
    void TestReg();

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

    // The alert's answers; each logs its row.
    void IgnoreEvent(const VirusGuardEntry& entry);
    void IgnoreEntry(const VirusGuardEntry& entry);
    void RemoveEntry(const VirusGuardEntry& entry);
    // Ends the program the entry starts; true when it has ended.
    bool Terminate(const VirusGuardEntry& entry);
    // Deletes the entry's value from its key. False when there was nothing
    // to delete, or (with the store's reason in error) when it was refused.
    bool DeleteEntry(const VirusGuardEntry& entry, QString* error = nullptr);

    const GuardContext& context() const { return m_context; }

Q_SIGNALS:
    // For the debug lists: the baseline or current list of watched key n
    // changed (0: of every key).
    void listsChanged(int n);

private:
    QStringList enumerate(int n);
    // An entry's data; of a value larger than kEntryDataLimit only the
    // start, with the stored size in cutFrom.
    QString readEntryData(int n, const QString& name, qint64& cutFrom);
    void clearLists();

    GuardContext& m_context;
    VirusGuardPresenter& m_presenter;
    QTimer m_timer; // VirusGuardTmr
    std::array<BaselineList, AutoStart::KeyCount> m_baseline;
    std::array<QStringList, AutoStart::KeyCount> m_current;
    bool m_polling = false;
};
