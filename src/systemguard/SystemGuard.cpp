#include "systemguard/SystemGuard.h"

#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "log/EventLog.h"
#include "process/Process.h"
#include "systemguard/PackageIndex.h"
#include "systemguard/ProgramPlace.h"
#include "systemguard/SystemDir.h"
#include "systemguard/SystemGuardReport.h"
#include "text/DisplayText.h"

#include <QPointer>

namespace {
const QString kCategory = QStringLiteral("System-Guard");
// The longest the starting files of the places are looked at in one go.
constexpr std::chrono::milliseconds kClassifySlice{20};
} // namespace

SystemGuard::SystemGuard(GuardContext& context, SystemGuardPresenter& presenter,
                         const SystemGuardPlaces& places, QObject* parent)
    : QObject(parent), m_context(context), m_presenter(presenter)
{
    m_timer.setInterval(6000);
    connect(&m_timer, &QTimer::timeout, this, &SystemGuard::poll);
    m_classifyTimer.setSingleShot(true);
    m_classifyTimer.setInterval(0);
    connect(&m_classifyTimer, &QTimer::timeout, this, &SystemGuard::classifyPlaces);
    std::vector<QByteArray> directories;
    for (const SystemGuardPlace& place : places.places) {
        m_places.push_back(std::make_unique<ProgramPlace>(place));
        directories.push_back(m_places.back()->rawDirectory());
    }
    m_saidUnwatched.assign(m_places.size(), false);
    if (!m_places.empty())
        m_packages = std::make_unique<PackageIndex>(places.packageDatabase, places.root,
                                                    std::move(directories), places.packageSettleSeconds);
}

SystemGuard::~SystemGuard() = default;

void SystemGuard::StartSystemGuard(bool refreshOnly)
{
    if (refreshOnly) {
        if (m_scanner.refresh(m_listDirectory))
            Q_EMIT listingChanged();
        return;
    }
    ++m_switchCount;
    m_scanner.clearBaseline();
    m_listDirectory.clear();
    m_listDirectory = GetSystemDir();
    StartSystemGuard(true);
    m_watching = m_scanner.directoryStatus().listed();
    m_baselineTaken = m_watching;
    m_scanner.takeBaseline();
    Q_EMIT baselineReset();
    m_timer.start();
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        m_places[i]->forget();
        m_saidUnwatched[i] = false;
    }
    const quint64 switchCount = m_switchCount;
    const QPointer<SystemGuard> self(this);
    // A directory that cannot be listed is not "monitored": say so, and look
    // again at every tick.
    m_context.log.LogEvent(
        kCategory,
        m_watching
            ? QStringLiteral("Activated! Your System is now being monitored for System Integrity changes.")
            : unwatchableRowText(shownName(m_listDirectory), m_scanner.directoryStatus()));
    if (self && switchCount == m_switchCount)
        refreshPlaces(switchCount);
}

bool SystemGuard::checkDirectory()
{
    const bool listed = m_scanner.directoryStatus().listed();
    if (listed == m_watching)
        return listed;
    m_watching = listed;
    if (!listed) {
        m_context.log.LogEvent(kCategory,
                               unwatchableRowText(shownName(m_listDirectory), m_scanner.directoryStatus()));
        return false;
    }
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
    m_classifyTimer.stop();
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
    StartSystemGuard(true);
    const quint64 switchCount = m_switchCount;
    const QPointer<SystemGuard> guard(this);
    const bool watching = checkDirectory();
    if (!guard || switchCount != m_switchCount || !m_timer.isActive())
        return;
    if (!refreshPlaces(switchCount))
        return;
    if (watching) {
        // A copy: logging lets other events run, and a nested poll may read the
        // listing again.
        const std::vector<QString> fresh = m_scanner.newNames();
        for (const QString& name : fresh) {
            if (m_scanner.inBaseline(name))
                continue;
            if (reportNewFile(GetSystemDir(), name, name, name, switchCount) == Outcome::Stop)
                return;
        }
    }
    reportPlaces(switchCount);
}

SystemGuard::Outcome SystemGuard::reportNewFile(const QString& directory, const QString& name,
                                                const QString& key, const QString& processText,
                                                quint64 switchCount)
{
    const AlertGate::Ticket ticket = m_context.alert.take();
    if (!ticket)
        return Outcome::Held;
    const bool running = FindProcessId(processText) > 0;
    SystemGuardReport report = describeNewFile(directory, name);
    report.name = key;
    const QPointer<SystemGuard> self(this);
    EventFields fields;
    fields.kind = EventFields::Kind::NewFile;
    fields.disposition = m_context.settings.systemGuardSilent() ? EventFields::Disposition::Silent
                                                                : EventFields::Disposition::Alerted;
    fields.filePath = report.fullPath;
    fields.fileSize = report.bytes;
    m_context.log.LogEvent(kCategory, reportRowText(report), fields);
    if (!self || m_context.alert.isShutDown())
        return Outcome::Stop;
    if (switchCount != m_switchCount) {
        // Switched off (or on anew) while the row was being logged.
        m_context.alert.release(ticket);
        return Outcome::Stop;
    }
    if (m_context.settings.systemGuardSilent()) {
        addToBaseline(key);
        m_context.alert.release(ticket);
        return Outcome::Reported;
    }
    m_presenter.showAlert(*this, report, running, ticket);
    return Outcome::Reported;
}

bool SystemGuard::refreshPlaces(quint64 switchCount)
{
    if (m_places.empty())
        return true;
    m_packages->update();
    bool taken = false;
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        ProgramPlace& place = *m_places[i];
        if (!m_context.settings.switchOn(place.settingName())) {
            // Switched on again, it starts from what it holds then.
            place.forget();
            m_saidUnwatched[i] = false;
            continue;
        }
        const DirectoryStatus& status = place.refresh();
        QString row;
        if (!status.listed()) {
            place.forget();
            if (!m_saidUnwatched[i]) {
                m_saidUnwatched[i] = true;
                row = unwatchedPlaceRowText(shownName(place.directory()), status);
            }
        } else if (!place.watched()) {
            // What it holds when it is first read is its starting state.
            place.takeBaseline();
            taken = true;
            if (m_saidUnwatched[i]) {
                m_saidUnwatched[i] = false;
                row = watchedPlaceRowText(shownName(place.directory()));
            }
        }
        if (row.isEmpty())
            continue;
        const QPointer<SystemGuard> self(this);
        m_context.log.LogEvent(kCategory, row);
        if (!self || switchCount != m_switchCount)
            return false;
    }
    if (taken)
        classifyPlaces();
    return true;
}

void SystemGuard::classifyPlaces()
{
    const auto deadline = std::chrono::steady_clock::now() + kClassifySlice;
    for (const auto& place : m_places) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!place->classify(std::max(left, std::chrono::milliseconds(1)))) {
            m_classifyTimer.start();
            return;
        }
    }
}

bool SystemGuard::reportPlaces(quint64 switchCount)
{
    for (const auto& placePointer : m_places) {
        ProgramPlace& place = *placePointer;
        if (!place.watched())
            continue;
        // A copy, as above.
        const std::vector<std::string> fresh = place.newNames();
        for (const std::string& name : fresh) {
            // Nothing can be reported while an alert holds the gate; the new
            // names wait, unopened, for a later tick.
            if (m_context.alert.showing())
                return true;
            if (!place.watched() || place.inBaseline(name) || place.passedOver(name))
                continue;
            if (!place.isProgram(name)) {
                place.passOver(name);
                continue;
            }
            const QByteArray path = place.rawDirectory() + QByteArray::fromStdString(name);
            switch (m_packages->owner(path)) {
            case PackageIndex::Owned:
                place.addToBaseline(name);
                continue;
            case PackageIndex::Unsure:
                continue; // the package database is being changed: decided later
            case PackageIndex::NotOwned:
                break;
            }
            const QString key = decodeFileName(path);
            if (reportNewFile(place.directory(), bareName(key), key, key, switchCount) == Outcome::Stop)
                return false;
        }
    }
    return true;
}

QString SystemGuard::bareName(const QString& key)
{
    return key.mid(key.lastIndexOf(u'/') + 1);
}

ProgramPlace* SystemGuard::placeOf(const QString& key, std::string& name) const
{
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
        if (place->watched())
            place->addToBaseline(name);
        return;
    }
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
    const bool ok = KillProcess(FindProcessId(key)) != 0;
    const QString shown = shownName(bareName(key));
    m_context.log.LogEvent(
        kCategory, ok ? QStringLiteral("Sucessfully Terminated ") + shown + QStringLiteral(" from memory.")
                      : QStringLiteral("Unable to Terminate ") + shown + QStringLiteral(" from memory."));
    return ok;
}
