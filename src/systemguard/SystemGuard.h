#pragma once

#include "systemguard/SystemDirScanner.h"
#include "systemguard/SystemGuardPlaces.h"
#include "systemguard/SystemGuardPresenter.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

struct GuardContext;
class PackageIndex;
class ProgramPlace;

// System-Guard: watches the system directory for new program files, and the
// program directories of places (each while its switch is on) for new
// program files that no package owns; decides what to report and carries out
// the answers to its alert. The alert window and the debug lists are the
// presenter's.
//
// A file is named to the answers by its key: the bare name for a file of the
// system directory, the full path for a file of the other places.
class SystemGuard : public QObject
{
    Q_OBJECT
public:
    SystemGuard(GuardContext& context, SystemGuardPresenter& presenter, const SystemGuardPlaces& places = {},
                QObject* parent = nullptr);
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

    // By key (see above).
    bool inBaseline(const QString& key) const;
    void addToBaseline(const QString& key);
    const SystemDirScanner& scanner() const { return m_scanner; }

    // The places beside the system directory, in listing order.
    std::size_t placeCount() const { return m_places.size(); }
    const ProgramPlace& place(std::size_t index) const { return *m_places.at(index); }
    // The package index; null without places.
    const PackageIndex* packageIndex() const { return m_packages.get(); }

    // A name as people see it: undecodable bytes and characters that would
    // hide, reorder or break the text shown visibly.
    static QString shownName(const QString& name);

    // The alert's answers, by key; each logs its row.
    void IgnoreEvent(const QString& key);
    void IgnoreFile(const QString& key);
    // Ends the program running from the file; true when it has ended.
    bool Terminate(const QString& key);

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

    enum class Outcome
    {
        Reported, // logged, and shown or (silent) known
        Held,     // another alert holds the gate: looked at again later
        Stop,     // the guard went away or was switched while logging
    };
    // Reports one new file: the one row, then the alert or (silent) the
    // baseline. processText is what the running program is looked up by.
    Outcome reportNewFile(const QString& directory, const QString& name, const QString& key,
                          const QString& processText, quint64 switchCount);
    // Lists the places that are switched on: takes the starting state of
    // those that have just become readable and logs once those that cannot be
    // read. False when the poll must stop.
    bool refreshPlaces(quint64 switchCount);
    // Reports the new program files of the places. False as above.
    bool reportPlaces(quint64 switchCount);
    // Sorts out the starting files of the places, a slice at a time.
    void classifyPlaces();
    ProgramPlace* placeOf(const QString& key, std::string& name) const;
    static QString bareName(const QString& key);

    std::vector<std::unique_ptr<ProgramPlace>> m_places;
    std::vector<bool> m_saidUnwatched; // per place: logged as not watched
    std::unique_ptr<PackageIndex> m_packages;
    QTimer m_classifyTimer;

    quint64 m_switchCount = 0;    // bumped by every switch on and off
    bool m_watching = false;      // the directory could be listed at the last look
    bool m_baselineTaken = false; // the baseline comes from a real listing
};
