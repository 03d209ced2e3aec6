#pragma once

#include "ui/AlertWindow.h"
#include "virusguard/VirusGuardPresenter.h"

#include <QPointer>

class QLabel;
class QPushButton;

// The Virus-Guard alert: one new auto-start entry, whether the program it
// names is running, and four ways to deal with it.
class VirusGuardMSG : public AlertWindow
{
    Q_OBJECT
public:
    // The window answers through guard and gives ticket back when it closes.
    VirusGuardMSG(VirusGuard& guard, AlertGate::Ticket ticket, QWidget* owner);
    ~VirusGuardMSG() override;

    // Fills the four values. Running: the two notices and Terminate/Remove.
    // Not running: notices hidden, Terminate/Remove disabled, the
    // user-action block moved up.
    void fill(const VirusGuardEntry& entry);

    // The four buttons.
    void ignoreEvent();
    void ignoreOnly();
    void removeEntry();
    void terminateRemove();

private:
    // Not silent: a box that says the entry is still there, and why.
    void tellNotRemoved(const QString& reason);

    QPointer<VirusGuard> m_guard;
    VirusGuardEntry m_entry;
    QLabel* m_entryName = nullptr;
    QLabel* m_entryData = nullptr;
    QLabel* m_keyClass = nullptr;
    QLabel* m_keyLocation = nullptr;
    QLabel* m_running1 = nullptr;
    QLabel* m_running2 = nullptr;
    QLabel* m_userAction = nullptr;
    QLabel* m_recommendation = nullptr;
    QPushButton* m_terminateRemove = nullptr;
};
