/*
 * Runs System-Guard on the GUI thread. Each timer tick starts a read of the system directory and
 * of each switched-on program place on its own PlaceReader thread, waits for the answers up to a
 * deadline, then logs rows and reports new files through the alert gate. m_switchCount grows at
 * every start and stop, so answers and loops begun before a switch are dropped. m_polling keeps
 * reads from nesting, because logging lets events run; answers that arrive meanwhile are queued in
 * m_late. The first directory answer after switch-on becomes the baseline, and later new files are
 * added to it silently or shown by the presenter.
 */
#include "systemguard/SystemGuard.h"

#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "log/EventLog.h"
#include "process/Process.h"
#include "process/ProcessTable.h"
#include "systemguard/PackageIndex.h"
#include "systemguard/ProgramPlace.h"
#include "systemguard/SystemDir.h"
#include "systemguard/SystemGuardReport.h"
#include "text/DisplayText.h"

#include <QPointer>

namespace {
// The category under which every row of this file is logged.
const QString kCategory = QStringLiteral("System-Guard");
// How many new files a silent read looks at closely; more are left for a
// read right after.
constexpr std::size_t kSilentBatch = 1024;
} // namespace

SystemGuard::SystemGuard(GuardContext& context, SystemGuardPresenter& presenter,
                         const SystemGuardPlaces& places, QObject* parent)
    : QObject(parent), m_context(context), m_presenter(presenter)
{
    // QTimer counts in milliseconds, so the guard ticks every six seconds.
    m_timer.setInterval(6000);
    connect(&m_timer, &QTimer::timeout, this, &SystemGuard::poll);
    // A zero-delay single shot reads again at the next turn of the event loop when new files are
    // still waiting.
    m_again.setSingleShot(true);
    m_again.setInterval(0);
    connect(&m_again, &QTimer::timeout, this, [this] {
        // Skips the read while another is under way or after the guard has stopped.
        if (!m_polling && m_timer.isActive()) {
            // readAll logs, and logging can run events that delete this; m_polling is reset only
            // while the object is still alive.
            const QPointer<SystemGuard> self(this);
            m_polling = true;
            readAll(std::chrono::milliseconds(0));
            if (self)
                m_polling = false;
        }
    });
    // Takes answers that arrive after readAll stopped waiting; takeLate queues them while a read
    // is in progress.
    m_dirReader =
        std::make_unique<PlaceReader<std::shared_ptr<DirRead>>>([this](std::shared_ptr<DirRead>&& read) {
            takeLate([this, read = std::move(read)] { return takeDirRead(std::move(*read)); });
        });
    std::vector<QByteArray> directories;
    for (const SystemGuardPlace& place : places.places) {
        m_places.push_back(std::make_shared<ProgramPlace>(place));
        directories.push_back(m_places.back()->rawDirectory());
        // The index lets a late answer find its place and that place's flags.
        const std::size_t i = m_places.size() - 1;
        m_placeReaders.push_back(std::make_unique<PlaceReader<std::shared_ptr<PlaceRead>>>(
            [this, i](std::shared_ptr<PlaceRead>&& read) {
                takeLate([this, i, read = std::move(read)] { return takePlaceRead(i, std::move(*read)); });
            }));
    }
    m_saidUnwatched.assign(m_places.size(), false);
    m_placeSilent.assign(m_places.size(), false);
    // The package index exists only when there are places; readAll uses it only inside the place
    // loop, so an empty list does not touch it.
    if (!m_places.empty())
        m_packages = std::make_unique<PackageIndex>(places.packageDatabase, places.root,
                                                    std::move(directories), places.packageSettleSeconds);
}

SystemGuard::~SystemGuard() = default;

void SystemGuard::StartSystemGuard(bool refreshOnly)
{
    // A refresh only reads and resets nothing; it is skipped while a read is already under way.
    if (refreshOnly) {
        if (m_polling)
            return;
        const QPointer<SystemGuard> self(this);
        m_polling = true;
        readAll(m_readWait);
        if (self)
            m_polling = false;
        return;
    }
    // Bumping the count makes every answer and loop begun before this point stop or be ignored.
    ++m_switchCount;
    m_scanner.clearBaseline();
    m_scanner.clearListing();
    m_listDirectory = GetSystemDir();
    // With m_dirRead false, takeDirRead takes the next directory answer as the baseline.
    m_dirRead = false;
    m_watching = false;
    m_baselineTaken = false;
    Q_EMIT baselineReset();
    Q_EMIT listingChanged();
    m_timer.start();
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        // Each place takes its starting state afresh at its next look.
        m_places[i]->forget();
        m_saidUnwatched[i] = false;
    }
    // The first answer of the directory is its baseline, and says whether it
    // is monitored.
    const QPointer<SystemGuard> self(this);
    // The caller's m_polling is saved and restored, so a start made during a poll leaves that
    // poll's flag as it found it.
    const bool polling = m_polling;
    m_polling = true;
    readAll(m_readWait);
    if (self)
        m_polling = polling;
}

bool SystemGuard::checkDirectory()
{
    const bool listed = m_scanner.directoryStatus().listed();
    // Only a change is logged: a directory unlisted at two ticks in a row is reported once.
    if (listed == m_watching)
        return listed;
    m_watching = listed;
    if (!listed) {
        m_context.log.LogEvent(kCategory,
                               unwatchableRowText(shownName(m_listDirectory), m_scanner.directoryStatus()));
        return false;
    }
    // Reached when a directory that could not be listed at switch-on later becomes listable.
    if (!m_baselineTaken) {
        // The directory came into being (a new Wine prefix): what it holds
        // now is its starting state, not a series of new files.
        m_baselineTaken = true;
        m_scanner.takeBaseline();
        Q_EMIT baselineReset();
    }
    m_context.log.LogEvent(
        kCategory,
        QStringLiteral("Activated! Your System is now being monitored for System Integrity changes."));
    return true;
}

QString SystemGuard::shownName(const QString& name)
{
    return visibleFileName(encodeFileName(name));
}

void SystemGuard::StopSystemGuard()
{
    m_timer.stop();
    m_again.stop();
    for (const auto& place : m_places)
        place->forget();
    ++m_switchCount;
    m_listDirectory.clear();
    m_scanner.clearListing();
    Q_EMIT listingChanged();
    m_scanner.clearBaseline();
    Q_EMIT baselineReset();
    m_context.log.LogEvent(
        kCategory,
        QStringLiteral(
            "Deactivated! Your System is no longer being monitored for System Integrity changes."));
}

void SystemGuard::poll()
{
    // Logging lets pending events run; a tick arriving meanwhile waits for the next one.
    if (m_polling || !m_timer.isActive())
        return;
    StartSystemGuard(true);
}

std::size_t SystemGuard::lookAtMost() const
{
    // With an alert showing, most is 0, so no file's facts are read.
    if (m_context.alert.showing())
        return 0;
    // Alert mode looks closely at one file per read; once an alert is up, the next file waits
    // anyway. Silent mode takes up to kSilentBatch.
    return m_context.settings.systemGuardSilent() ? kSilentBatch : 1;
}

bool SystemGuard::readAll(std::chrono::milliseconds wait)
{
    const QPointer<SystemGuard> self(this);
    const quint64 switchCount = m_switchCount;
    // Any later step is valid only while the object lives, no switch has happened and the timer
    // still runs.
    const auto goOn = [&] { return self && switchCount == m_switchCount && m_timer.isActive(); };
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::size_t most = lookAtMost();
    // Copied into each read, so a thread uses the hook as it was when its read began.
    const auto hook = m_beforeRead;

    bool dirStarted = false;
    // A reader still busy from an earlier tick is not started again. Once it has been out for
    // kNoAnswer, the silence row is logged once.
    if (m_dirReader->busy()) {
        if (!m_dirSilent && m_dirReader->outFor() >= kNoAnswer) {
            m_dirSilent = true;
            m_context.log.LogEvent(kCategory, silentSystemDirRowText(shownName(m_listDirectory)));
            if (!goOn())
                return false;
        }
    } else {
        // The thread works on copies: the directory path and the baseline snapshot from known().
        dirStarted = m_dirReader->start(
            [directory = m_listDirectory, known = m_scanner.known(), most, switchCount, hook] {
                if (hook && *hook)
                    (*hook)(encodeFileName(directory));
                return std::make_shared<DirRead>(
                    DirRead{switchCount, SystemDirScanner::look(directory, known, most)});
            });
    }

    std::vector<std::size_t> started;
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        const std::shared_ptr<ProgramPlace>& place = m_places[i];
        // m_packages is dereferenced only after this check, once per place that is switched on.
        if (!m_context.settings.switchOn(place->settingName())) {
            // Switched on again, it starts from what it holds then.
            place->forget();
            m_saidUnwatched[i] = false;
            continue;
        }
        PlaceReader<std::shared_ptr<PlaceRead>>& reader = *m_placeReaders[i];
        if (reader.busy()) {
            if (!m_placeSilent[i] && reader.outFor() >= kNoAnswer) {
                m_placeSilent[i] = true;
                m_context.log.LogEvent(kCategory, silentPlaceRowText(shownName(place->directory())));
                if (!goOn())
                    return false;
            }
            continue;
        }
        // The package view and database path are captured when the read starts, and the look
        // returns the stamp it saw.
        if (reader.start([place, packages = m_packages->view(), database = m_packages->database(), most,
                          switchCount, hook] {
                if (hook && *hook)
                    (*hook)(place->rawDirectory());
                return std::make_shared<PlaceRead>(
                    PlaceRead{switchCount, place->look(packages, database, most)});
            }))
            started.push_back(i);
    }

    // The answers, in listing order.
    if (dirStarted) {
        // Waits until the deadline; with a zero wait the deadline is now. An answer that misses it
        // arrives later through the reader's callback.
        std::optional<std::shared_ptr<DirRead>> read = m_dirReader->wait(deadline);
        if (read && !takeDirRead(std::move(**read)))
            return false;
    }
    std::vector<std::shared_ptr<PlaceRead>> reads(m_places.size());
    for (const std::size_t i : started)
        reads[i] = m_placeReaders[i]->wait(deadline).value_or(nullptr);
    for (const std::size_t i : started) {
        if (reads[i] && !takePlaceRead(i, std::move(*reads[i])))
            return false;
    }
    // Answers that came while the rows above were logged.
    while (!m_late.empty()) {
        const std::function<bool()> take = std::move(m_late.front());
        m_late.pop_front();
        if (!take())
            return false;
    }
    return true;
}

void SystemGuard::takeLate(std::function<bool()> take)
{
    // A read is already under way; readAll or the outer takeLate drains the queue when it
    // finishes.
    if (m_polling) {
        m_late.push_back(std::move(take));
        return;
    }
    const QPointer<SystemGuard> self(this);
    m_polling = true;
    // The queue is drained after the first answer, because answers that come while it logs are
    // queued.
    bool goOn = take();
    // Answers that came while it was logged.
    while (goOn && self && !m_late.empty()) {
        const std::function<bool()> next = std::move(m_late.front());
        m_late.pop_front();
        goOn = next();
    }
    if (self)
        m_polling = false;
}

void SystemGuard::again()
{
    // Reads again at once only in silent mode with no alert showing; otherwise the remaining files
    // wait for a later tick.
    if (m_context.settings.systemGuardSilent() && !m_context.alert.showing())
        m_again.start();
}

bool SystemGuard::takeDirRead(DirRead&& read)
{
    // Returning true lets the caller go on with the other answers.
    if (read.switchCount != m_switchCount || !m_timer.isActive())
        return true; // read before a switch: the next poll reads again
    const QPointer<SystemGuard> self(this);
    const quint64 switchCount = m_switchCount;
    const auto goOn = [&] { return self && switchCount == m_switchCount && m_timer.isActive(); };
    if (m_dirSilent) {
        m_dirSilent = false;
        m_context.log.LogEvent(kCategory, answeringSystemDirRowText(shownName(m_listDirectory)));
        if (!goOn())
            return false;
    }
    // The listing is installed before any baseline decision, so the baseline is taken from this
    // answer.
    if (m_scanner.take(read.look))
        Q_EMIT listingChanged();
    if (!m_dirRead) {
        // The first answer since switch-on: the baseline. A directory that
        // cannot be listed is not "monitored": say so, and look again at
        // every tick.
        m_dirRead = true;
        m_watching = m_scanner.directoryStatus().listed();
        m_baselineTaken = m_watching;
        m_scanner.takeBaseline();
        Q_EMIT baselineReset();
        m_context.log.LogEvent(
            kCategory,
            m_watching ? QStringLiteral(
                             "Activated! Your System is now being monitored for System Integrity changes.")
                       : unwatchableRowText(shownName(m_listDirectory), m_scanner.directoryStatus()));
        return goOn();
    }
    // An unlisted directory reports nothing; checkDirectory has logged any change of state.
    if (!checkDirectory())
        return goOn();
    if (!goOn())
        return false;
    // fresh was computed against an older snapshot, so each name is checked again against the live
    // baseline; a name ignored from an alert since then is skipped.
    for (const QString& name : read.look.fresh) {
        if (m_scanner.inBaseline(name))
            continue;
        if (m_context.alert.showing())
            return true;
        const auto facts = read.look.facts.constFind(name);
        // A name without facts lay beyond the most limit of this read. The loop stops there, so
        // files stay in order, and again asks for another read.
        if (facts == read.look.facts.constEnd()) {
            again(); // not looked at by this read
            return true;
        }
        // Files of the system directory are keyed by bare name, which also serves as the process
        // text.
        if (reportNewFile(m_listDirectory, name, name, name, *facts, false, switchCount) == Outcome::Stop)
            return false;
    }
    return true;
}

bool SystemGuard::takePlaceRead(std::size_t i, PlaceRead&& read)
{
    if (read.switchCount != m_switchCount || !m_timer.isActive())
        return true;
    const QPointer<SystemGuard> self(this);
    const quint64 switchCount = m_switchCount;
    const auto goOn = [&] { return self && switchCount == m_switchCount && m_timer.isActive(); };
    ProgramPlace& place = *m_places[i];
    if (m_placeSilent[i]) {
        m_placeSilent[i] = false;
        m_context.log.LogEvent(kCategory, answeringPlaceRowText(shownName(place.directory())));
        if (!goOn())
            return false;
    }
    // The place may have been switched off while its read was under way.
    if (!m_context.settings.switchOn(place.settingName())) {
        place.forget();
        m_saidUnwatched[i] = false;
        return true;
    }
    m_packages->update(read.look.packages);
    const DirectoryStatus& status = read.look.status;
    QString row;
    if (!status.listed()) {
        // A place that cannot be listed forgets, so it takes a fresh starting state once it can be
        // read again.
        place.forget();
        if (!m_saidUnwatched[i]) {
            m_saidUnwatched[i] = true;
            row = unwatchedPlaceRowText(shownName(place.directory()), status);
        }
    } else if (read.look.started && m_saidUnwatched[i]) {
        // What it holds when it is first read is its starting state.
        m_saidUnwatched[i] = false;
        row = watchedPlaceRowText(shownName(place.directory()));
    }
    if (!row.isEmpty()) {
        m_context.log.LogEvent(kCategory, row);
        if (!goOn())
            return false;
    }
    for (const ProgramPlace::Found& found : read.look.found) {
        // Nothing can be reported while an alert holds the gate; the new
        // files wait for a later tick.
        if (m_context.alert.showing())
            return true;
        // Checks the live state, since the place may have been forgotten, or the file handled,
        // after the look.
        if (!place.watched() || place.inBaseline(found.name) || place.passedOver(found.name))
            continue;
        // The key is the full path, decoded from raw bytes, which is how placeOf tells place files
        // from files of the system directory.
        const QString key = decodeFileName(place.rawDirectory() + QByteArray::fromStdString(found.name));
        if (reportNewFile(place.directory(), bareName(key), key, key, found.facts, true, switchCount) ==
            Outcome::Stop)
            return false;
    }
    if (read.look.more)
        again();
    return true;
}

SystemGuard::Outcome SystemGuard::reportNewFile(const QString& directory, const QString& name,
                                                const QString& key, const QString& processText,
                                                const FileFacts& facts, bool programPlace,
                                                quint64 switchCount)
{
    // With the gate held, the file is not reported and stays unknown, so a later read finds it
    // again.
    const AlertGate::Ticket ticket = m_context.alert.take();
    if (!ticket)
        return Outcome::Held;
    // Whether the file runs is asked before logging, since logging may run events.
    const bool running = m_context.processes.findProcessId(processText) > 0;
    SystemGuardReport report = describeNewFile(directory, name, facts, programPlace);
    report.name = key;
    const QPointer<SystemGuard> self(this);
    EventFields fields;
    fields.kind = EventFields::Kind::NewFile;
    fields.disposition = m_context.settings.systemGuardSilent() ? EventFields::Disposition::Silent
                                                                : EventFields::Disposition::Alerted;
    fields.filePath = report.fullPath;
    fields.fileSize = report.bytes;
    m_context.log.LogEvent(kCategory, reportRowText(report), fields);
    // Stop when the object is gone or the gate has shut down.
    if (!self || m_context.alert.isShutDown())
        return Outcome::Stop;
    if (switchCount != m_switchCount) {
        // Switched off (or on anew) while the row was being logged.
        m_context.alert.release(ticket);
        return Outcome::Stop;
    }
    // Silent mode adds the file to the baseline and frees the gate at once, so the next file can
    // take it.
    if (m_context.settings.systemGuardSilent()) {
        addToBaseline(key);
        m_context.alert.release(ticket);
        return Outcome::Reported;
    }
    // The presenter now holds the ticket.
    m_presenter.showAlert(*this, report, running, ticket);
    return Outcome::Reported;
}

QString SystemGuard::bareName(const QString& key)
{
    // lastIndexOf gives -1 when there is no slash, and mid(0) keeps the whole key; "/x/y/a.so"
    // gives "a.so".
    return key.mid(key.lastIndexOf(u'/') + 1);
}

ProgramPlace* SystemGuard::placeOf(const QString& key, std::string& name) const
{
    // Keys without a slash are bare names from the system directory, so no place is searched.
    if (!key.contains(u'/'))
        return nullptr;
    const QByteArray raw = encodeFileName(key);
    for (const auto& place : m_places) {
        name = place->nameOf(raw);
        if (!name.empty())
            return place.get();
    }
    return nullptr;
}

bool SystemGuard::inBaseline(const QString& key) const
{
    std::string name;
    if (const ProgramPlace* place = placeOf(key, name))
        return place->inBaseline(name);
    return m_scanner.inBaseline(key);
}

void SystemGuard::addToBaseline(const QString& key)
{
    std::string name;
    if (ProgramPlace* place = placeOf(key, name)) {
        // A place read anew since the alert knows the file already.
        place->addToBaseline(name);
        return;
    }
    // baselineAdded is emitted only for files of the system directory; a place's file returns
    // above first.
    m_scanner.addToBaseline(key);
    Q_EMIT baselineAdded(key);
}

void SystemGuard::IgnoreEvent(const QString& key)
{
    addToBaseline(key);
    m_context.log.LogEvent(kCategory, QStringLiteral("Ignored Event..."));
}

void SystemGuard::IgnoreFile(const QString& key)
{
    addToBaseline(key);
    m_context.log.LogEvent(kCategory, QStringLiteral("Ignored: ") + shownName(bareName(key)));
}

bool SystemGuard::Terminate(const QString& key)
{
    // A file of a place is looked up by its full path.
    const bool ok = m_context.processes.killProcess(m_context.processes.findProcessId(key)) != 0;
    const QString shown = shownName(bareName(key));
    m_context.log.LogEvent(
        kCategory, ok ? QStringLiteral("Sucessfully Terminated ") + shown + QStringLiteral(" from memory.")
                      : QStringLiteral("Unable to Terminate ") + shown + QStringLiteral(" from memory."));
    // True when killProcess returned nonzero.
    return ok;
}
