#include "virusguard/VirusGuard.h"

#include "log/AlertGate.h"
#include "log/DisplayText.h"
#include "log/EventLog.h"
#include "log/GuardContext.h"
#include "process/Process.h"
#include "registry/cRegistry.h"
#include "settings/LiveSettings.h"

#include <QPointer>
#include <QStringBuilder>

namespace {
const QString kCategory = QStringLiteral("Virus-Guard");

// The running program an entry's data starts. The data is a command line:
// the whole of it may name the program (a path with blanks), else its first
// word does, or the part in quotes when it begins with one.
std::int32_t programOf(const QString& data)
{
    if (data.isEmpty())
        return 0;
    if (const std::int32_t id = FindProcessId(data))
        return id;
    QString program;
    if (data.startsWith(QLatin1Char('"'))) {
        const qsizetype end = data.indexOf(QLatin1Char('"'), 1);
        program = data.mid(1, end < 0 ? -1 : end - 1);
    } else {
        program = data.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    }
    return program.isEmpty() || program == data ? 0 : FindProcessId(program);
}

} // namespace

VirusGuard::VirusGuard(GuardContext& context, VirusGuardPresenter& presenter, QObject* parent)
    : QObject(parent), m_context(context), m_presenter(presenter)
{
    m_timer.setInterval(PollInterval);
    connect(&m_timer, &QTimer::timeout, this, &VirusGuard::poll);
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
    m_context.log.LogEvent(kCategory, QStringLiteral("Activated! Your System is now being heuristically "
                                                     "monitored for Trojaneous activities."));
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
    m_polling = false;
}

void VirusGuard::ReportAutoStartChange(BaselineList& baseline, const QStringList& current, int n)
{
    const AutoStart::WatchedKey& key = AutoStart::key(n);
    // A copy: the lists may change while LogEvent lets other events run.
    const QStringList names = current;
    for (const QString& name : names) {
        if (baseline.contains(name) || m_context.alert.showing() || name.isEmpty())
            continue;
        const AlertGate::Ticket ticket = m_context.alert.take();
        if (!ticket)
            continue;
        VirusGuardEntry entry{n, name, QString(), 0, key.classText, key.path, false};
        entry.data = readEntryData(n, name, entry.cutFrom);
        entry.running = programOf(entry.data) > 0;
        const bool running = entry.running;
        const QPointer<VirusGuard> self(this);
        EventFields fields;
        fields.kind = EventFields::Kind::NewEntry;
        fields.disposition = m_context.settings.virusGuardSilent() ? EventFields::Disposition::Silent
                                                                   : EventFields::Disposition::Alerted;
        fields.entryName = name;
        fields.entryData = entry.data;
        fields.entryLocation = key.classText % QLatin1Char('\\') % key.path;
        m_context.log.LogEvent(
            kCategory,
            QStringLiteral("REGISTRY AUTO-START CHANGE! New Entry Name: ") % displayText(name) %
                QStringLiteral(" | New Entry Data: ") % entry.shownData() %
                QStringLiteral(" | Registry Key Class: ") % key.classText %
                QStringLiteral(" | Registry Key Location: ") % key.path % QStringLiteral(" | ") %
                (running ? QStringLiteral("Program IS running!") : QStringLiteral("Program IS NOT running.")),
            fields);
        if (!self || m_context.alert.isShutDown())
            return;
        if (m_context.settings.virusGuardSilent()) {
            baseline.append(name);
            Q_EMIT listsChanged(n);
            m_context.alert.release(ticket);
            continue;
        }
        m_presenter.showAlert(*this, entry, ticket);
    }
}

void VirusGuard::addToBaseline(int n, const QString& name)
{
    if (n < 1 || n > AutoStart::KeyCount)
        return;
    m_baseline[std::size_t(n - 1)].append(name);
    Q_EMIT listsChanged(n);
}

void VirusGuard::IgnoreEvent(const VirusGuardEntry& entry)
{
    addToBaseline(entry.key, entry.name);
    m_context.log.LogEvent(kCategory, QStringLiteral("Ignored Event..."));
}

void VirusGuard::IgnoreEntry(const VirusGuardEntry& entry)
{
    addToBaseline(entry.key, entry.name);
    m_context.log.LogEvent(kCategory,
                           QStringLiteral("Ignoring suspicious Registry entry. Registry Key Class: ") %
                               entry.keyClass % QStringLiteral(" | Registry Key Location: ") %
                               entry.keyLocation % QStringLiteral(" | Key Value: ") %
                               displayText(entry.name) % QStringLiteral(" | Key Data: ") % entry.shownData());
}

void VirusGuard::RemoveEntry(const VirusGuardEntry& entry)
{
    // A value that was already gone counts as removed; one the store refused
    // to delete is reported as such (and found again by the next poll).
    QString error;
    if (!DeleteEntry(entry, &error) && !error.isEmpty()) {
        m_context.log.LogEvent(
            kCategory, QStringLiteral("Unable to remove suspicious Registry entry. Registry Key Class: ") %
                           entry.keyClass % QStringLiteral(" | Registry Key Location: ") % entry.keyLocation %
                           QStringLiteral(" | Key Value: ") % displayText(entry.name) %
                           QStringLiteral(" | Reason: ") % error);
        return;
    }
    m_context.log.LogEvent(
        kCategory, QStringLiteral("Sucessfully removed suspicious Registry entry. Registry Key Class: ") %
                       entry.keyClass % QStringLiteral(" | Registry Key Location: ") % entry.keyLocation %
                       QStringLiteral(" | Key Value: ") % displayText(entry.name) %
                       QStringLiteral(" | Previous Data (before deletion): ") % entry.shownData());
}

bool VirusGuard::Terminate(const VirusGuardEntry& entry)
{
    const bool ok = KillProcess(programOf(entry.data)) != 0;
    m_context.log.LogEvent(
        kCategory,
        ok ? QStringLiteral("Sucessfully Terminated ") % entry.shownData() % QStringLiteral(" from memory.")
           : QStringLiteral("Unable to Terminate ") % entry.shownData() % QStringLiteral(" from memory."));
    return ok;
}

bool VirusGuard::DeleteEntry(const VirusGuardEntry& entry, QString* error)
{
    if (entry.key < 1 || entry.key > AutoStart::KeyCount)
        return false;
    cRegistry registry(m_context.registryPath);
    registry.setClassKey(AutoStart::key(entry.key).root);
    registry.setSectionKey(AutoStart::key(entry.key).path);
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

QString VirusGuardEntry::shownData() const
{
    if (cutFrom <= 0)
        return displayText(data);
    return displayText(data.left(kDisplayLimit)) + QStringLiteral("\u2026 (%1 bytes)").arg(cutFrom);
}

void VirusGuard::clearLists()
{
    for (auto& list : m_baseline)
        list.clear();
    for (auto& list : m_current)
        list.clear();
}
