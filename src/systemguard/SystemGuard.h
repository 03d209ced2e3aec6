#pragma once

// GCC 12 takes the optional that PlaceReader::wait() moves out for one that
// may be left uninitialized (a false alarm, from where it is inlined).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "guard/PlaceReader.h"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include "systemguard/ProgramPlace.h"
#include "systemguard/SystemDirScanner.h"
#include "systemguard/SystemGuardPlaces.h"
#include "systemguard/SystemGuardPresenter.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GuardContext;
class PackageIndex;

// System-Guard: watches the system directory for new program files, and the
// program directories of places (each while its switch is on) for new
// program files that no package owns; decides what to report and carries out
// the answers to its alert. The alert window and the debug lists are the
// presenter's.
//
// A file is named to the answers by its key: the bare name for a file of the
// system directory, the full path for a file of the other places.
//
// Every directory is read on a thread of its own (log/PlaceReader.h): this
// thread only hands out reads and takes their answers, and never touches the
// file system. A poll waits a short while for the answers and takes those
// that come later when they come; a directory whose read is out longer than
// kNoAnswer is logged as not answering, and again when it answers.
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

    // How long switch-on and the poll wait for the reads they hand out
    // before they go on; answers that come later are taken when they come.
    static constexpr std::chrono::milliseconds kReadWait{30};
    // A directory whose read has been out this long is said not to answer.
    static constexpr std::chrono::milliseconds kNoAnswer{4000};
    void setReadWait(std::chrono::milliseconds wait) { m_readWait = wait; }
    // For tests: called on the reading thread before each directory (its raw
    // path) is read; may block to stand for a mount that does not answer.
    void setBeforeRead(std::function<void(const QByteArray&)> hook)
    {
        m_beforeRead = std::make_shared<const std::function<void(const QByteArray&)>>(std::move(hook));
    }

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
                          const QString& processText, const FileFacts& facts, bool programPlace,
                          quint64 switchCount);

    struct DirRead
    {
        quint64 switchCount = 0;
        SystemDirScanner::Look look;
    };
    struct PlaceRead
    {
        quint64 switchCount = 0;
        ProgramPlace::Look look;
    };
    // Hands out a read of every directory whose last read has come back,
    // logs those out too long, waits up to wait for the answers, and takes
    // them in listing order. False when the guard must stop.
    bool readAll(std::chrono::milliseconds wait);
    // How many new files a read looks at closely.
    std::size_t lookAtMost() const;
    // Take an answer: the listing and new files of the system directory, or
    // of a place. False when the guard must stop.
    bool takeDirRead(DirRead&& read);
    bool takePlaceRead(std::size_t i, PlaceRead&& read);
    // Takes an answer that came after the poll stopped waiting.
    void takeLate(std::function<bool()> take);
    // A silent report left files unlooked at: read again soon.
    void again();
    ProgramPlace* placeOf(const QString& key, std::string& name) const;
    static QString bareName(const QString& key);

    std::vector<std::shared_ptr<ProgramPlace>> m_places;
    std::vector<bool> m_saidUnwatched; // per place: logged as not watched
    std::vector<bool> m_placeSilent;   // per place: logged as not answering
    std::unique_ptr<PackageIndex> m_packages;
    // Answers travel as pointers: cheap to hand over.
    std::unique_ptr<PlaceReader<std::shared_ptr<DirRead>>> m_dirReader;
    std::vector<std::unique_ptr<PlaceReader<std::shared_ptr<PlaceRead>>>> m_placeReaders;
    bool m_dirSilent = false; // the system directory logged as not answering
    bool m_polling = false;
    std::deque<std::function<bool()>> m_late; // answers that came while polling
    std::chrono::milliseconds m_readWait = kReadWait;
    std::shared_ptr<const std::function<void(const QByteArray&)>> m_beforeRead;
    QTimer m_again;

    quint64 m_switchCount = 0;    // bumped by every switch on and off
    bool m_dirRead = false;       // a read of the directory has come back since switch-on
    bool m_watching = false;      // the directory could be listed at the last look
    bool m_baselineTaken = false; // the baseline comes from a real listing
};
