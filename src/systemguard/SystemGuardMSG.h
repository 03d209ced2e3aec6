#pragma once

#include "guard/AlertGate.h"
#include "ui/AlertWindow.h"

#include <QPointer>

class SystemGuard;
struct SystemGuardReport;
class QLabel;
class QPushButton;

// The System-Guard alert: describes a new program file in the system
// directory (or, in words of its own, in a program directory beside it), says whether a program runs from it,
// and offers to ignore the event, ignore the file or terminate the program. Every answer puts the name into
// the baseline, logs a row and closes the window.
class SystemGuardMSG : public AlertWindow
{
    Q_OBJECT
public:
    // The window answers through guard and gives ticket back when it closes.
    SystemGuardMSG(SystemGuard& guard, AlertGate::Ticket ticket, QWidget* owner);

    // Fills the fields; without a running program the two notices hide, the
    // Terminate button is disabled and the user action moves up into their room.
    void fill(const SystemGuardReport& report, bool running);

private:
    void ignoreEvent();
    void ignoreOnly();
    void terminate();

    QPointer<SystemGuard> m_guard;
    QString m_name;      // the file the alert is about, as the file system names it
    QString m_shownName; // the same as people see it

    QLabel* m_caption = nullptr;
    QLabel* m_eventType = nullptr;
    QLabel* m_created = nullptr;
    QLabel* m_directoryCaption = nullptr;
    QLabel* m_timestamp = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_filename = nullptr;
    QLabel* m_fullpath = nullptr;
    QLabel* m_systemDirectory = nullptr;
    QLabel* m_filetype = nullptr;
    QLabel* m_running1 = nullptr;
    QLabel* m_running2 = nullptr;
    QLabel* m_userAction = nullptr;
    QLabel* m_advice = nullptr;
    QPushButton* m_terminate = nullptr;
};
