#include "virusguard/VirusGuardWindows.h"

#include "log/Alarm.h"
#include "text/DisplayText.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "virusguard/VirusGuard.h"
#include "virusguard/VirusGuardMSG.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPointer>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Brings a list control in line with its list. shown is the list as the
// control last showed it: when that is a prefix of the list, only the rest
// is added, else the control is filled anew.
void syncView(QListWidget* view, const QStringList& entries, QStringList& shown)
{
    const bool prefix = shown.size() <= entries.size() && view->count() == shown.size() &&
                        std::equal(shown.cbegin(), shown.cend(), entries.cbegin());
    if (prefix && shown.size() == entries.size())
        return;
    const qsizetype from = prefix ? shown.size() : 0;
    QStringList names;
    names.reserve(entries.size() - from);
    for (qsizetype i = from; i < entries.size(); ++i)
        names.append(displayText(AutoStart::storeTextAsRaw(entries.at(i))));
    if (!prefix)
        view->clear();
    view->addItems(names);
    shown = entries;
}

// The twelve list controls of the frame and what keeps them in line with the
// guard's lists. Changes are gathered and applied once the handler that made
// them lets events run, so a burst of changes costs one pass over each list.
// Outside debug mode the controls stay empty and changes cost nothing.
class DebugLists : public QObject
{
public:
    DebugLists(VirusGuard& guard, QWidget* frame) : QObject(frame), m_guard(&guard)
    {
        setObjectName(QStringLiteral("VirusGuardDebugLists"));
        QObject::connect(&guard, &VirusGuard::listsChanged, this, [this](int n) { changed(n); });
    }

    std::array<QListWidget*, AutoStart::KeyCount> baseline{};
    std::array<QListWidget*, AutoStart::KeyCount> current{};

    void setLive(bool live)
    {
        m_live = live;
        if (live) {
            changed(0);
            return;
        }
        m_dirty.fill(false);
        for (std::size_t i = 0; i < std::size_t(AutoStart::KeyCount); ++i) {
            baseline[i]->clear();
            current[i]->clear();
            m_shownBaseline[i].clear();
            m_shownCurrent[i].clear();
        }
    }

private:
    void changed(int n)
    {
        if (!m_live)
            return;
        for (int k = 1; k <= AutoStart::KeyCount; ++k) {
            if (n == 0 || n == k)
                m_dirty[std::size_t(k - 1)] = true;
        }
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { sync(); }, Qt::QueuedConnection);
    }

    void sync()
    {
        m_scheduled = false;
        if (!m_live || !m_guard)
            return;
        for (int k = 1; k <= AutoStart::KeyCount; ++k) {
            const std::size_t i = std::size_t(k - 1);
            if (!std::exchange(m_dirty[i], false))
                continue;
            syncView(baseline[i], m_guard->baseline(k), m_shownBaseline[i]);
            syncView(current[i], m_guard->current(k), m_shownCurrent[i]);
        }
    }

    QPointer<VirusGuard> m_guard;
    std::array<bool, AutoStart::KeyCount> m_dirty{};
    std::array<QStringList, AutoStart::KeyCount> m_shownBaseline;
    std::array<QStringList, AutoStart::KeyCount> m_shownCurrent;
    bool m_live = true;
    bool m_scheduled = false;
};

} // namespace

VirusGuardWindows::VirusGuardWindows(Alarm& alarm, QWidget* owner) : m_alarm(alarm), m_owner(owner) {}

void VirusGuardWindows::showAlert(VirusGuard& guard, const VirusGuardEntry& entry, AlertGate::Ticket ticket)
{
    auto* window = new VirusGuardMSG(guard, ticket, m_owner);
    m_window = window;
    window->fill(entry);
    m_alarm.PlayAlarm();
    window->showAlert();
}

VirusGuardMSG* VirusGuardWindows::alertWindow() const
{
    return m_window;
}

void VirusGuardWindows::closeAll()
{
    if (m_window) {
        m_window->hide();
        m_window->deleteLater();
    }
}

QWidget* VirusGuardWindows::createDebugFrame(VirusGuard& guard, QWidget* parent)
{
    auto* frame = new QGroupBox(QStringLiteral("Virus-Guard Debug"), parent);
    frame->setObjectName(QStringLiteral("VirusGuardDebug"));
    const QFont font = tahoma(6.75);
    auto* lists = new DebugLists(guard, frame);
    // Keys 1 to 6 from left to right, each baseline above its current list.
    for (int n = 1; n <= AutoStart::KeyCount; ++n) {
        const int left = 90 + (n - 1) * 930;
        for (int row = 0; row < 2; ++row) {
            auto* list = new QListWidget(frame);
            const bool boot = row == 0;
            list->setObjectName(QStringLiteral("lstREG%1_%2")
                                    .arg(n)
                                    .arg(boot ? QStringLiteral("Boot") : QStringLiteral("Current")));
            list->setAccessibleName(QStringLiteral("Virus-Guard key %1 %2")
                                        .arg(n)
                                        .arg(boot ? QStringLiteral("baseline") : QStringLiteral("current")));
            list->setFont(font);
            list->setSortingEnabled(false);
            list->setUniformItemSizes(true);
            list->setGeometry(Twips::rect(left, boot ? 240 : 945, 900, 660));
            (boot ? lists->baseline : lists->current)[std::size_t(n - 1)] = list;
        }
    }
    lists->setLive(true);
    return frame;
}

void VirusGuardWindows::setDebugFrameLive(QWidget* frame, bool live)
{
    if (auto* lists = frame ? frame->findChild<DebugLists*>(QStringLiteral("VirusGuardDebugLists"),
                                                            Qt::FindDirectChildrenOnly)
                            : nullptr)
        lists->setLive(live);
}
