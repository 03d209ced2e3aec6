#include "virusguard/VirusGuard.h"

#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "log/EventLog.h"
#include "process/ProcFsProcessTable.h"
#include "process/Process.h"
#include "process/ProcessTable.h"
#include "registry/cRegistry.h"
#include "text/DisplayText.h"
#include "virusguard/AutoStartPlaces.h"
#include "virusguard/AutoStartSources.h"

#include <QPointer>
#include <QStringBuilder>

namespace {
const QString kCategory = QStringLiteral("Virus-Guard");

// The running program an entry's data starts. The data is a command line:
// the whole of it may name the program (a path with blanks), else its first
// word does, or the part in quotes when it begins with one.
std::int32_t programOf(ProcessControl& processes, const QString& data)
{
    if (data.isEmpty())
        return 0;
    if (const std::int32_t id = processes.findProcessId(data))
        return id;
    QString program;
    if (data.startsWith(QLatin1Char('"'))) {
        const qsizetype end = data.indexOf(QLatin1Char('"'), 1);
        program = data.mid(1, end < 0 ? -1 : end - 1);
    } else {
        program = data.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    }
    return program.isEmpty() || program == data ? 0 : processes.findProcessId(program);
}

} // namespace

VirusGuard::VirusGuard(GuardContext& context, VirusGuardPresenter& presenter, QObject* parent)
    : QObject(parent), m_context(context), m_presenter(presenter)
{
    m_timer.setInterval(PollInterval);
    connect(&m_timer, &QTimer::timeout, this, &VirusGuard::poll);
}

VirusGuard::VirusGuard(GuardContext& context, VirusGuardPresenter& presenter, const AutoStartPlaces& places,
                       QObject* parent)
    : VirusGuard(context, presenter, parent)
{
    for (auto& source : makeAutoStartSources(places))
        m_sources.push_back(std::move(source));
    m_sourceBaseline.resize(m_sources.size());
    m_notRemoved.resize(m_sources.size());
    m_saidSilent.assign(m_sources.size(), false);
    m_saidProblem.resize(m_sources.size());
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        m_readers.push_back(std::make_unique<PlaceReader<PlaceRead>>([this, i](PlaceRead&& read) {
            // An answer that came after the poll stopped waiting.
            if (!m_polling)
                takeRead(i, std::move(read));
            else
                m_lateReads.emplace_back(i, std::move(read));
        }));
    }
    m_searchPath = places.path;
}

VirusGuard::~VirusGuard() = default;

void VirusGuard::StartVirusGuard()
{
    clearLists();
    for (int n = 1; n <= AutoStart::KeyCount; ++n) {
        for (const QString& name : enumerate(n))
            m_baseline[std::size_t(n - 1)].append(name);
    }
    Q_EMIT listsChanged(0);
    m_timer.start();
    const QPointer<VirusGuard> self(this);
    m_context.log.LogEvent(kCategory, QStringLiteral("Activated! Your System is now being heuristically "
                                                     "monitored for Trojaneous activities."));
    // Each place's first read is its baseline; one that cannot be listed yet
    // takes it when it first can.
    if (self && isActive() && !m_polling) {
        m_polling = true;
        readSources();
        if (self)
            m_polling = false;
    }
}

void VirusGuard::StopVirusGuard()
{
    m_timer.stop();
    clearLists();
    Q_EMIT listsChanged(0);
    m_context.log.LogEvent(kCategory, QStringLiteral("Deactivated! Your System is no longer being "
                                                     "heuristically monitored for Trojaneous activities."));
}

void VirusGuard::TestReg()
{
    cRegistry& reg = m_context.registry;
    const QString run = AutoStart::key(1).path;
    reg.setClassKey(Reg::HKEY_CURRENT_USER);
    reg.setValueType(Reg::REG_SZ);
    reg.setSectionKey(run);
    reg.setValueKey(QStringLiteral("CURRENTU Norton AV Trojan"));
    reg.setValue(RegVariant::fromText(QStringLiteral("CU nav.exe")));
    reg.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    reg.setValueType(Reg::REG_SZ);
    reg.setSectionKey(run);
    reg.setValueKey(QStringLiteral("LOCALM Norton AV Trojan"));
    reg.setValue(RegVariant::fromText(QStringLiteral("LM nav.exe")));
}

void VirusGuard::poll()
{
    // LogEvent lets pending events run; a tick arriving meanwhile waits for the next one.
    if (m_polling)
        return;
    m_polling = true;
    for (int n = 1; n <= AutoStart::KeyCount && isActive(); ++n) {
        const std::size_t i = std::size_t(n - 1);
        m_current[i] = enumerate(n);
        Q_EMIT listsChanged(n);
        ReportAutoStartChange(m_baseline[i], m_current[i], n);
    }
    const QPointer<VirusGuard> self(this);
    if (isActive())
        readSources();
    if (self)
        m_polling = false;
}

bool VirusGuard::readSources()
{
    const QPointer<VirusGuard> self(this);
    const quint64 generation = m_generation;
    const auto deadline = std::chrono::steady_clock::now() + m_readWait;
    std::vector<std::size_t> started;
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        // The switch counts at every poll; a place switched on again starts
        // from a fresh baseline.
        if (!m_context.settings.switchOn(m_sources[i]->settingName())) {
            m_sourceBaseline[i].reset();
            continue;
        }
        PlaceReader<PlaceRead>& reader = *m_readers[i];
        if (reader.busy()) {
            // The last read has not come back: the place is given up until it does.
            if (!m_saidSilent[i] && reader.outFor() >= kNoAnswer) {
                m_saidSilent[i] = true;
                m_context.log.LogEvent(
                    kCategory, QStringLiteral("Unable to check auto-start place - Place: ") % placeText(i) %
                                   QStringLiteral(" | Reason: It does not answer. It is "
                                                  "checked again once it answers."));
                if (!self || !isActive() || generation != m_generation)
                    return false;
            }
            continue;
        }
        // The programs of new entries are looked up there too: a path may
        // lead onto a mount that does not answer.
        reader.start(
            [source = m_sources[i], generation, baseline = m_sourceBaseline[i], path = m_searchPath] {
                PlaceRead read;
                read.items = source->entries();
                read.problem = source->problem();
                read.generation = generation;
                if (read.items && baseline) {
                    for (qsizetype n = 0; n < read.items->size(); ++n) {
                        if (!baseline->contains(read.items->at(n).id)) {
                            AutoStartItem& item = (*read.items)[n];
                            item.programPath = AutoStartFiles::programPath(item.program, path);
                        }
                    }
                }
                return read;
            });
        started.push_back(i);
    }
    std::vector<std::optional<PlaceRead>> reads(m_sources.size());
    for (const std::size_t i : started)
        reads[i] = m_readers[i]->wait(deadline);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i] && !takeRead(i, std::move(*reads[i])))
            return false;
    }
    // Answers that came while the rows above were logged.
    while (!m_lateReads.empty()) {
        auto [i, read] = std::move(m_lateReads.front());
        m_lateReads.pop_front();
        if (!takeRead(i, std::move(read)))
            return false;
    }
    return true;
}

bool VirusGuard::takeRead(std::size_t i, PlaceRead&& read)
{
    if (read.generation != m_generation || !isActive())
        return true; // read before a switch-off: the next poll reads again
    const QPointer<VirusGuard> self(this);
    const quint64 generation = m_generation;
    const auto goOn = [&] { return self && isActive() && generation == m_generation; };
    if (m_saidSilent[i]) {
        m_saidSilent[i] = false;
        m_context.log.LogEvent(kCategory,
                               QStringLiteral("Checking auto-start place again - Place: ") % placeText(i));
        if (!goOn())
            return false;
    }
    if (read.problem != m_saidProblem[i]) {
        m_saidProblem[i] = read.problem;
        if (!read.problem.isEmpty()) {
            m_context.log.LogEvent(
                kCategory, QStringLiteral("Unable to check all of auto-start place - Place: ") %
                               placeText(i) % QStringLiteral(" | Reason: ") % displayText(read.problem));
            if (!goOn())
                return false;
        }
    }
    if (!read.items || !m_context.settings.switchOn(m_sources[i]->settingName()))
        return true;
    if (!m_sourceBaseline[i]) {
        QSet<QString>& ids = m_sourceBaseline[i].emplace();
        for (const AutoStartItem& item : *read.items)
            ids.insert(item.id);
        return true;
    }
    reportSourceChanges(int(i) + 1, *read.items);
    return goOn();
}

bool VirusGuard::runningFrom(const QString& path)
{
    if (path.isEmpty())
        return false;
    // One look at the process table serves a burst of reports.
    if (!m_executablesAge.isValid() || m_executablesAge.hasExpired(250)) {
        m_executables.clear();
        const ProcFsProcessTable table;
        for (const std::int32_t id : table.processIds()) {
            if (std::optional<QString> exe = table.executablePath(id))
                m_executables.push_back(std::move(*exe));
        }
        m_executablesAge.start();
    }
    for (const QString& exe : m_executables) {
        if (NamesExecutable(path, exe))
            return true;
    }
    return false;
}

QString VirusGuard::placeText(std::size_t i) const
{
    QStringList shown;
    for (const QString& place : m_sources[i]->places())
        shown.append(displayText(place));
    return shown.join(QStringLiteral(", "));
}

void VirusGuard::ReportAutoStartChange(BaselineList& baseline, const QStringList& current, int n)
{
    const AutoStart::WatchedKey& key = AutoStart::key(n);
    QStringList& settled = m_settled[std::size_t(n - 1)];
    // The store hands back the very list it gave last time while the key is
    // unchanged; when every name of it was already known, nothing is new.
    // After a write elsewhere the names are usually the same ones again,
    // which a plain comparison finds faster than a lookup per name.
    if (current.isSharedWith(settled))
        return;
    if (current == settled) {
        settled = current;
        return;
    }
    // A copy: the lists may change while LogEvent lets other events run.
    const QStringList names = current;
    bool allKnown = true;
    for (const QString& name : names) {
        if (baseline.contains(name) || name.isEmpty())
            continue;
        allKnown = false;
        if (m_context.alert.showing())
            continue;
        const AlertGate::Ticket ticket = m_context.alert.take();
        if (!ticket)
            continue;
        VirusGuardEntry entry{n, name, QString(), 0, key.classText, key.path, false};
        entry.data = readEntryData(n, name, entry.cutFrom);
        if (!reportEntry(entry, ticket))
            return;
    }
    if (allKnown)
        settled = names;
}

void VirusGuard::reportSourceChanges(int i, const QList<AutoStartItem>& items)
{
    // A copy: a removal may fail while LogEvent lets events run.
    const QSet<QString> notRemoved = m_notRemoved[std::size_t(i - 1)];
    // Entries that could not be removed come last.
    for (int pass = notRemoved.isEmpty() ? 1 : 0; pass < 2; ++pass) {
        for (const AutoStartItem& item : items) {
            if (!notRemoved.isEmpty() && notRemoved.contains(item.id) != (pass == 1))
                continue;
            const std::optional<QSet<QString>>& baseline = m_sourceBaseline[std::size_t(i - 1)];
            if (!baseline || baseline->contains(item.id) || m_context.alert.showing() || item.name.isEmpty())
                continue;
            const AlertGate::Ticket ticket = m_context.alert.take();
            if (!ticket)
                continue;
            VirusGuardEntry entry{0, item.name, item.data, 0, item.keyClass, item.location, false, i, item};
            if (!reportEntry(entry, ticket))
                return;
        }
    }
}

bool VirusGuard::reportEntry(VirusGuardEntry& entry, AlertGate::Ticket ticket)
{
    // The store's data is a command line; another place says which program
    // it starts, found on PATH.
    entry.running = entry.source == 0 ? programOf(m_context.processes, entry.data) > 0
                                      : runningFrom(entry.item.programPath);
    const bool running = entry.running;
    const QString name = entry.name;
    const QPointer<VirusGuard> self(this);
    EventFields fields;
    fields.kind = EventFields::Kind::NewEntry;
    fields.disposition = m_context.settings.virusGuardSilent() ? EventFields::Disposition::Silent
                                                               : EventFields::Disposition::Alerted;
    // The journal takes outside texts as their bytes: names and data of the
    // store in the form the rest of them are in; where the entry is kept as
    // a registry key written whole, or as the path of its directory or file.
    fields.entryName = entry.source == 0 ? AutoStart::storeTextAsRaw(name) : name;
    fields.entryData = entry.source == 0 ? AutoStart::storeTextAsRaw(entry.data) : entry.data;
    if (entry.source == 0)
        fields.entryLocation = AutoStart::fullKeyName(entry.key);
    else if (entry.item.kind == AutoStartItem::Kind::WineValue)
        fields.entryLocation = AutoStart::fullWineKeyName(entry.item.wineKey);
    else
        fields.entryLocation = entry.keyLocation;
    m_context.log.LogEvent(
        kCategory,
        QStringLiteral("REGISTRY AUTO-START CHANGE! New Entry Name: ") % entry.shownName() %
            QStringLiteral(" | New Entry Data: ") % entry.shownData() %
            QStringLiteral(" | Registry Key Class: ") % entry.keyClass %
            QStringLiteral(" | Registry Key Location: ") % displayText(entry.keyLocation) %
            QStringLiteral(" | ") %
            (running ? QStringLiteral("Program IS running!") : QStringLiteral("Program IS NOT running.")),
        fields);
    if (!self || m_context.alert.isShutDown())
        return false;
    if (m_context.settings.virusGuardSilent()) {
        addToBaseline(entry);
        m_context.alert.release(ticket);
        return true;
    }
    m_presenter.showAlert(*this, entry, ticket);
    return true;
}

void VirusGuard::addToBaseline(int n, const QString& name)
{
    if (n < 1 || n > AutoStart::KeyCount)
        return;
    m_baseline[std::size_t(n - 1)].append(name);
    Q_EMIT listsChanged(n);
}

void VirusGuard::addToBaseline(const VirusGuardEntry& entry)
{
    if (entry.source == 0) {
        addToBaseline(entry.key, entry.name);
        return;
    }
    if (entry.source < 1 || std::size_t(entry.source) > m_sourceBaseline.size())
        return;
    if (std::optional<QSet<QString>>& baseline = m_sourceBaseline[std::size_t(entry.source - 1)])
        baseline->insert(entry.item.id);
}

void VirusGuard::IgnoreEvent(const VirusGuardEntry& entry)
{
    addToBaseline(entry);
    m_context.log.LogEvent(kCategory, QStringLiteral("Ignored Event..."));
}

void VirusGuard::IgnoreEntry(const VirusGuardEntry& entry)
{
    addToBaseline(entry);
    m_context.log.LogEvent(kCategory,
                           QStringLiteral("Ignoring suspicious Registry entry. Registry Key Class: ") %
                               entry.keyClass % QStringLiteral(" | Registry Key Location: ") %
                               displayText(entry.keyLocation) % QStringLiteral(" | Key Value: ") %
                               entry.shownName() % QStringLiteral(" | Key Data: ") % entry.shownData());
}

QString VirusGuard::RemoveEntry(const VirusGuardEntry& entry)
{
    if (entry.source != 0) {
        if (entry.source < 1 || std::size_t(entry.source) > m_sources.size())
            return QString();
        const QPointer<VirusGuard> self(this);
        const AutoStartRemoval outcome = m_sources[std::size_t(entry.source - 1)]->remove(
            entry.item, [self, entry](const AutoStartRemoval& r) {
                if (!self)
                    return;
                if (r.status == AutoStartRemoval::Removed) {
                    self->logRemoved(entry, r.keptAt);
                } else {
                    self->noteNotRemoved(entry);
                    self->logNotRemoved(entry, r.reason);
                }
            });
        if (outcome.status == AutoStartRemoval::Removed) {
            logRemoved(entry, outcome.keptAt);
        } else if (outcome.status == AutoStartRemoval::Failed) {
            noteNotRemoved(entry);
            logNotRemoved(entry, outcome.reason);
        }
        return outcome.status == AutoStartRemoval::Failed ? outcome.reason : QString();
    }
    // A value that was already gone counts as removed; one the store refused
    // to delete is reported as such (and found again by the next poll).
    QString error;
    if (!DeleteEntry(entry, &error) && !error.isEmpty()) {
        logNotRemoved(entry, error);
        return QString();
    }
    logRemoved(entry, QString());
    return QString();
}

void VirusGuard::logRemoved(const VirusGuardEntry& entry, const QString& keptAt)
{
    // A file moved away says where it is kept, so it can be put back.
    m_context.log.LogEvent(
        kCategory, QStringLiteral("Sucessfully removed suspicious Registry entry. Registry Key Class: ") %
                       entry.keyClass % QStringLiteral(" | Registry Key Location: ") %
                       displayText(entry.keyLocation) % QStringLiteral(" | Key Value: ") % entry.shownName() %
                       QStringLiteral(" | Previous Data (before deletion): ") % entry.shownData() %
                       (keptAt.isEmpty() ? QString() : QStringLiteral(" | Kept in: ") % displayText(keptAt)));
}

void VirusGuard::logNotRemoved(const VirusGuardEntry& entry, const QString& reason)
{
    m_context.log.LogEvent(
        kCategory, QStringLiteral("Unable to remove suspicious Registry entry. Registry Key Class: ") %
                       entry.keyClass % QStringLiteral(" | Registry Key Location: ") %
                       displayText(entry.keyLocation) % QStringLiteral(" | Key Value: ") % entry.shownName() %
                       QStringLiteral(" | Reason: ") % displayText(reason));
}

void VirusGuard::noteNotRemoved(const VirusGuardEntry& entry)
{
    if (entry.source >= 1 && std::size_t(entry.source) <= m_notRemoved.size())
        m_notRemoved[std::size_t(entry.source - 1)].insert(entry.item.id);
}

bool VirusGuard::Terminate(const VirusGuardEntry& entry)
{
    const std::int32_t id = entry.source == 0 ? programOf(m_context.processes, entry.data)
                                              : m_context.processes.findProcessId(AutoStartFiles::programPath(
                                                    entry.item.program, m_searchPath));
    const bool ok = m_context.processes.killProcess(id) != 0;
    m_context.log.LogEvent(
        kCategory,
        ok ? QStringLiteral("Sucessfully Terminated ") % entry.shownData() % QStringLiteral(" from memory.")
           : QStringLiteral("Unable to Terminate ") % entry.shownData() % QStringLiteral(" from memory."));
    return ok;
}

bool VirusGuard::DeleteEntry(const VirusGuardEntry& entry, QString* error)
{
    if (entry.source != 0) {
        if (entry.source < 1 || std::size_t(entry.source) > m_sources.size())
            return false;
        // No row for a removal that is done; one that fails (now, or when
        // wine has answered) says why.
        const QPointer<VirusGuard> self(this);
        const AutoStartRemoval outcome = m_sources[std::size_t(entry.source - 1)]->remove(
            entry.item, [self, entry](const AutoStartRemoval& r) {
                if (self && r.status == AutoStartRemoval::Failed) {
                    self->noteNotRemoved(entry);
                    self->logNotRemoved(entry, r.reason);
                }
            });
        if (outcome.status != AutoStartRemoval::Failed)
            return true;
        if (error)
            *error = outcome.reason;
        noteNotRemoved(entry);
        logNotRemoved(entry, outcome.reason);
        return false;
    }
    if (entry.key < 1 || entry.key > AutoStart::KeyCount)
        return false;
    cRegistry registry(m_context.registryPath);
    registry.setClassKey(AutoStart::key(entry.key).root);
    registry.setSectionKey(AutoStart::key(entry.key).path);
    // A value still there must still hold what the alert showed; one that
    // has changed since is left for the next report to show.
    QStringList names;
    std::int32_t count = 0;
    registry.EnumerateValues(names, count);
    if (names.mid(0, qMax(0, count)).contains(entry.name, Qt::CaseInsensitive)) {
        registry.setValueKey(entry.name);
        registry.setValueType(Reg::REG_SZ);
        qint64 stored = 0;
        const QString data = StripNulls(registry.Value(kEntryDataLimit, stored).toText());
        if (data != entry.data || (stored > kEntryDataLimit ? stored : 0) != entry.cutFrom) {
            if (error)
                *error = QStringLiteral("The value has changed since it was reported; nothing was removed");
            return false;
        }
    }
    registry.setValueKey(entry.name);
    const bool deleted = registry.DeleteValue();
    if (!deleted && error)
        *error = registry.lastError();
    return deleted;
}

QStringList VirusGuard::enumerate(int n)
{
    cRegistry& reg = m_context.registry;
    // The root is set for every key: the object is shared with the rest of
    // the main window, which may use it while a report lets events run.
    reg.setClassKey(AutoStart::key(n).root);
    reg.setSectionKey(AutoStart::key(n).path);
    QStringList names;
    std::int32_t count = 0;
    reg.EnumerateValues(names, count);
    return names.mid(0, qMax(0, count));
}

QString VirusGuard::readEntryData(int n, const QString& name, qint64& cutFrom)
{
    cRegistry& reg = m_context.registry;
    reg.setClassKey(AutoStart::key(n).root);
    reg.setValueType(Reg::REG_SZ);
    reg.setSectionKey(AutoStart::key(n).path);
    reg.setValueKey(name);
    // Whoever wrote the entry chose its size: a huge value is not read whole.
    qint64 stored = 0;
    const QString data = StripNulls(reg.Value(kEntryDataLimit, stored).toText());
    cutFrom = stored > kEntryDataLimit ? stored : 0;
    return data;
}

QString VirusGuardEntry::shownName() const
{
    return displayText(source == 0 ? AutoStart::storeTextAsRaw(name) : name);
}

QString VirusGuardEntry::shownData() const
{
    const QString raw = source == 0 ? AutoStart::storeTextAsRaw(data) : data;
    if (cutFrom <= 0)
        return displayText(raw);
    return displayText(raw.left(kDisplayLimit)) + QStringLiteral("\u2026 (%1 bytes)").arg(cutFrom);
}

void VirusGuard::clearLists()
{
    ++m_generation;
    m_lateReads.clear();
    for (auto& baseline : m_sourceBaseline)
        baseline.reset();
    for (auto& ids : m_notRemoved)
        ids.clear();
    for (auto& list : m_baseline)
        list.clear();
    for (auto& list : m_current)
        list.clear();
    for (auto& list : m_settled)
        list.clear();
}
