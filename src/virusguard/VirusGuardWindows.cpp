#include "virusguard/VirusGuardWindows.h"

#include "log/Alarm.h"
#include "log/DisplayText.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "virusguard/VirusGuard.h"
#include "virusguard/VirusGuardMSG.h"

#include <QGroupBox>
#include <QListWidget>

#include <array>
#include <memory>

namespace {

// Brings a list control in line with its list: appends what is missing when
// the control shows a prefix of it, else refills it.
void syncView(QListWidget* view, const QStringList& entries)
{
    QStringList names;
    names.reserve(entries.size());
    for (const QString& entry : entries)
        names.append(displayText(entry));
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
    using Views = std::array<QListWidget*, AutoStart::KeyCount>;
    auto baselineViews = std::make_shared<Views>();
    auto currentViews = std::make_shared<Views>();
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
            list->setGeometry(Twips::rect(left, boot ? 240 : 945, 900, 660));
            (boot ? *baselineViews : *currentViews)[std::size_t(n - 1)] = list;
        }
    }
    auto sync = [&guard, baselineViews, currentViews](int changed) {
        for (int n = 1; n <= AutoStart::KeyCount; ++n) {
            if (changed != 0 && changed != n)
                continue;
            syncView((*baselineViews)[std::size_t(n - 1)], guard.baseline(n));
            syncView((*currentViews)[std::size_t(n - 1)], guard.current(n));
        }
    };
    QObject::connect(&guard, &VirusGuard::listsChanged, frame, sync);
    sync(0);
    return frame;
}
