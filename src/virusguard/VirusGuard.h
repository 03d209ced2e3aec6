#pragma once

#include "guard/PlaceReader.h"
#include "virusguard/AutoStartKeys.h"
#include "virusguard/AutoStartSource.h"
#include "virusguard/VirusGuardPresenter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

struct AutoStartPlaces;
struct GuardContext;

// Virus-Guard: watches the six auto-start keys of the registry store, then
// the places where programs register to start on this machine (the Wine
// prefix's registry, XDG autostart, systemd, cron, /etc/ld.so.preload, the
// shell start files). At switch-on it takes each key's value names, and each
// place's entries, as its baseline; every poll it re-reads them and reports
// an entry that is not in its baseline. Each place has an Options switch,
// read at every poll; a place switched on takes a fresh baseline.
// The alert window and the debug lists are the presenter's.
class VirusGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr int PollInterval = 2000; // ms
    // No command line is longer; larger data is read only this far.
    static constexpr qsizetype kEntryDataLimit = 64 * 1024;
    // The longest a switch-on or a poll waits for the places' reads; a read
    // that takes longer is taken when it comes.
    static constexpr std::chrono::milliseconds kReadWait{30};
    // A place whose read has been out this long is said not to answer.
    static constexpr std::chrono::milliseconds kNoAnswer{4000};

    // Watches the store's keys only.
    VirusGuard(GuardContext& context, VirusGuardPresenter& presenter, QObject* parent = nullptr);
    // Watches the store's keys and the auto-start places.
    VirusGuard(GuardContext& context, VirusGuardPresenter& presenter, const AutoStartPlaces& places,
               QObject* parent = nullptr);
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
    // Takes the entry, of a key or of another place, into its baseline.
    void addToBaseline(const VirusGuardEntry& entry);
    // Compares the entries of place i (1-based) with its baseline and reports
    // the first new one (in silent mode every new one).
    void reportSourceChanges(int i, const QList<AutoStartItem>& items);

    bool isActive() const { return m_timer.isActive(); }
    int pollInterval() const { return m_timer.interval(); }
    QStringList baseline(int n) const { return m_baseline[std::size_t(n - 1)].names(); }
    QStringList current(int n) const { return m_current[std::size_t(n - 1)]; }

    // The alert's answers; each logs its row.
    void IgnoreEvent(const VirusGuardEntry& entry);
    void IgnoreEntry(const VirusGuardEntry& entry);
    // Empty when the entry is gone or its removal is under way, else why it
    // could not be removed.
    QString RemoveEntry(const VirusGuardEntry& entry);
    // Ends the program the entry starts; true when it has ended.
    bool Terminate(const VirusGuardEntry& entry);
    // Deletes the entry's value from its key. False when there was nothing
    // to delete, or (with the store's reason in error) when it was refused.
    // An entry of another place is moved away or commented out (Wine
    // values: deleted by wine, reported when it is done).
    bool DeleteEntry(const VirusGuardEntry& entry, QString* error = nullptr);

    // The places watched beside the store, in poll order.
    const std::vector<std::shared_ptr<AutoStartSource>>& sources() const { return m_sources; }
    // How long switch-on and the poll wait for the places' reads (kReadWait
    // unless changed).
    void setReadWait(std::chrono::milliseconds wait) { m_readWait = wait; }
    // Whether a read of place i (1-based) is out.
    bool reading(int i) const { return m_readers.at(std::size_t(i - 1))->busy(); }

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
    // Reports one new entry whose gate ticket is taken: logs it, then in
    // silent mode takes it into its baseline, else shows the alert. False
    // when the guard must stop reporting (destroyed, or the program ends).
    bool reportEntry(VirusGuardEntry& entry, AlertGate::Ticket ticket);
    void logRemoved(const VirusGuardEntry& entry, const QString& keptAt);
    // What a read of a place found.
    struct PlaceRead
    {
        std::optional<QList<AutoStartItem>> items;
        QString problem;
        quint64 generation = 0;
    };
    // Starts a read of every switched-on place that has none out, waits for
    // them until the read wait is over, and takes those that came, in place
    // order. Says which places do not answer. False when the guard must stop.
    bool readSources();
    // Takes a place's read: its baseline if it has none, else its new
    // entries are reported. False when the guard must stop.
    bool takeRead(std::size_t i, PlaceRead&& read);
    QString placeText(std::size_t i) const;
    // Whether a running process's executable is path.
    bool runningFrom(const QString& path);
    std::vector<QString> m_executables; // of the running processes, as last looked at
    QElapsedTimer m_executablesAge;
    void logNotRemoved(const VirusGuardEntry& entry, const QString& reason);
    void noteNotRemoved(const VirusGuardEntry& entry);

    GuardContext& m_context;
    VirusGuardPresenter& m_presenter;
    QTimer m_timer; // VirusGuardTmr
    std::array<BaselineList, AutoStart::KeyCount> m_baseline;
    std::array<QStringList, AutoStart::KeyCount> m_current;
    // Per key, the last list found to hold only known names.
    std::array<QStringList, AutoStart::KeyCount> m_settled;
    bool m_polling = false;
    std::vector<std::shared_ptr<AutoStartSource>> m_sources;
    std::vector<std::unique_ptr<PlaceReader<PlaceRead>>> m_readers; // one per place
    std::vector<bool> m_saidSilent;                                 // per place: logged as not answering
    std::vector<QString> m_saidProblem;                             // per place: the problem last logged
    quint64 m_generation = 0;                                       // bumped by every switch on and off
    std::chrono::milliseconds m_readWait = kReadWait;
    // Answers that came while a poll was logging, taken before it ends.
    std::deque<std::pair<std::size_t, PlaceRead>> m_lateReads;
    // Each place's baseline of entry ids; none while the place is switched
    // off or has not been listed yet.
    std::vector<std::optional<QSet<QString>>> m_sourceBaseline;
    // Each place's entries that could not be removed; they are reported after
    // the place's other new entries, so one of them never holds those back.
    std::vector<QSet<QString>> m_notRemoved;
    QString m_searchPath; // PATH, to find the program an entry starts
};
