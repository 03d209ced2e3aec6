#pragma once

#include "systemguard/SystemDirScanner.h"
#include "systemguard/SystemGuardPresenter.h"

#include <QObject>
#include <QTimer>

struct GuardContext;

// System-Guard: watches the system directory for new program files, decides
// what to report and carries out the answers to its alert. The alert window
// and the debug lists are the presenter's.
class SystemGuard : public QObject
{
    Q_OBJECT
public:
    SystemGuard(GuardContext& context, SystemGuardPresenter& presenter, QObject* parent = nullptr);
    ~SystemGuard() override;

    // refreshOnly false: switch on (baseline, poll, row); true: re-read the listing.
    void StartSystemGuard(bool refreshOnly);
    void StopSystemGuard();

    // One tick of the poll: reports the first new file (every new file in
    // silent mode) unless an alert of any guard is showing.
    void poll();

    bool isOn() const { return m_timer.isActive(); }
    // The poll interval, 6000 ms unless changed.
    int pollInterval() const { return m_timer.interval(); }
    void setPollInterval(int milliseconds) { m_timer.setInterval(milliseconds); }

    bool inBaseline(const QString& name) const { return m_scanner.inBaseline(name); }
    void addToBaseline(const QString& name);
    const SystemDirScanner& scanner() const { return m_scanner; }

    // A name as people see it: undecodable bytes and characters that would
    // hide, reorder or break the text shown visibly.
    static QString shownName(const QString& name);

    // The alert's answers; each logs its row.
    void IgnoreEvent(const QString& name);
    void IgnoreFile(const QString& name);
    // Ends the program running from the file; true when it has ended.
    bool Terminate(const QString& name);

    const GuardContext& context() const { return m_context; }

Q_SIGNALS:
    // For the debug lists: the listing was read anew, the baseline was taken
    // anew or cleared, a name joined the baseline.
    void listingChanged();
    void baselineReset();
    void baselineAdded(const QString& name);

private:
    GuardContext& m_context;
    SystemGuardPresenter& m_presenter;
    SystemDirScanner m_scanner;
    QTimer m_timer;
    QString m_listDirectory; // where the listing points; empty while off
    // Logs what became of the watched directory since the last look: that it
    // cannot be watched, or that it can again. Returns false while it cannot.
    bool checkDirectory();

    quint64 m_switchCount = 0;    // bumped by every switch on and off
    bool m_watching = false;      // the directory could be listed at the last look
    bool m_baselineTaken = false; // the baseline comes from a real listing
};
