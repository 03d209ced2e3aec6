#include "virusguard/VirusGuard.h"
#include "ui/Fonts.h"

#include "log/Alarm.h"
#include "log/AlertState.h"
#include "log/EventLog.h"
#include "log/GuardContext.h"
#include "process/Process.h"
#include "registry/cRegistry.h"
#include "settings/LiveSettings.h"
#include "ui/Twips.h"
#include "virusguard/VirusGuardMSG.h"

#include <QFont>
#include <QGroupBox>
#include <QListWidget>

namespace {
const QString kCategory = QStringLiteral("Virus-Guard");

// Brings a list control in line with its list: appends what is missing when
// the control shows a prefix of it, else refills it.
void syncView(QListWidget* view, const QStringList& names)
{
    if (!view)
        return;
    const int shown = view->count();
    bool prefix = shown <= names.size();
    for (int i = 0; prefix && i < shown; ++i)
        prefix = view->item(i)->text() == names.at(i);
    if (prefix && shown == names.size())
        return;
    if (!prefix) {
        view->clear();
        view->addItems(names);
        return;
    }
    view->addItems(names.mid(shown));
}
} // namespace

VirusGuard::VirusGuard(GuardContext& context, QObject* parent) : QObject(parent), m_context(context)
{
    m_timer.setInterval(PollInterval);
    connect(&m_timer, &QTimer::timeout, this, &VirusGuard::poll);
}

VirusGuard::~VirusGuard() = default;

VirusGuardMSG* VirusGuard::alertWindow() const
{
    return m_alertWindow;
}

void VirusGuard::StartVirusGuard()
{
    clearLists();
    for (int n = 1; n <= AutoStart::KeyCount; ++n) {
        for (const QString& name : enumerate(n))
            m_baseline[std::size_t(n - 1)].append(name);
    }
    syncDebugLists();
    m_timer.start();
    m_context.log.LogEvent(kCategory, QStringLiteral("Activated! Your System is now being heuristically "
                                                     "monitored for Trojaneous activities."));
}

void VirusGuard::StopVirusGuard()
{
    m_timer.stop();
    clearLists();
    syncDebugLists();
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

QWidget* VirusGuard::createDebugFrame(QWidget* parent)
{
    auto* frame = new QGroupBox(QStringLiteral("Virus-Guard Debug"), parent);
    frame->setObjectName(QStringLiteral("VirusGuardDebug"));
    const QFont font = tahoma(6.75);
    // Keys 1 to 6 from left to right, each baseline above its current list.
    for (int n = 1; n <= AutoStart::KeyCount; ++n) {
        const int left = 90 + (n - 1) * 930;
        for (int row = 0; row < 2; ++row) {
            auto* list = new QListWidget(frame);
            list->setObjectName(QStringLiteral("lstREG%1_%2")
                                    .arg(n)
                                    .arg(row == 0 ? QStringLiteral("Boot") : QStringLiteral("Current")));
            list->setFont(font);
            list->setSortingEnabled(false);
            list->setGeometry(Twips::rect(left, row == 0 ? 240 : 945, 900, 660));
            (row == 0 ? m_baselineViews : m_currentViews)[std::size_t(n - 1)] = list;
        }
    }
    syncDebugLists();
    return frame;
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
        syncView(m_currentViews[i], m_current[i]);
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
        m_context.alert.setShowing(true);
        const QString data = readEntryData(n, name);
        const bool running = !data.isEmpty() && FindProcessId(data) > 0;
        m_context.log.LogEvent(kCategory, QStringLiteral("REGISTRY AUTO-START CHANGE! New Entry Name: ") %
                                              name % QStringLiteral(" | New Entry Data: ") % data %
                                              QStringLiteral(" | Registry Key Class: ") % key.classText %
                                              QStringLiteral(" | Registry Key Location: ") % key.path %
                                              QStringLiteral(" | ") %
                                              (running ? QStringLiteral("Program IS running!")
                                                       : QStringLiteral("Program IS NOT running.")));
        if (m_context.settings.virusGuardSilent()) {
            baseline.append(name);
            syncDebugLists();
            m_context.alert.setShowing(false);
            continue;
        }
        QPointer<VirusGuard> guard(this);
        auto* window = new VirusGuardMSG(m_context, [guard](int k, const QString& entry) {
            if (guard)
                guard->addToBaseline(k, entry);
        });
        m_alertWindow = window;
        window->setEntryName(name);
        window->setEntryData(data);
        window->setKeyClass(key.classText);
        window->setKeyLocation(key.path);
        window->setProgramRunning(running);
        m_context.alarm.PlayAlarm();
        window->showAlert();
    }
}

void VirusGuard::addToBaseline(int n, const QString& name)
{
    if (n < 1 || n > AutoStart::KeyCount)
        return;
    m_baseline[std::size_t(n - 1)].append(name);
    syncView(m_baselineViews[std::size_t(n - 1)], m_baseline[std::size_t(n - 1)].names());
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

QString VirusGuard::readEntryData(int n, const QString& name)
{
    cRegistry& reg = m_context.registry;
    reg.setClassKey(AutoStart::key(n).root);
    reg.setValueType(Reg::REG_SZ);
    reg.setSectionKey(AutoStart::key(n).path);
    reg.setValueKey(name);
    return StripNulls(reg.Value().toText());
}

void VirusGuard::clearLists()
{
    for (auto& list : m_baseline)
        list.clear();
    for (auto& list : m_current)
        list.clear();
}

void VirusGuard::syncDebugLists()
{
    for (std::size_t i = 0; i < std::size_t(AutoStart::KeyCount); ++i) {
        syncView(m_baselineViews[i], m_baseline[i].names());
        syncView(m_currentViews[i], m_current[i]);
    }
}
