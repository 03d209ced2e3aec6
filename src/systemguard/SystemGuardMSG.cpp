/*
 * Builds and runs the System-Guard alert window. The constructor lays out fixed labels and
 * buttons, and fill rewrites the wording for a file found outside the system directory, fills the
 * value fields, and hides or shifts the running-program notices. Each button passes its answer to
 * the guard under the stored file name, through answer(). The guard is held by QPointer, so every
 * answer checks it before use. The ticket goes back to the alert gate through the callback handed
 * to AlertWindow.
 */
#include "systemguard/SystemGuardMSG.h"

#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "systemguard/SystemGuard.h"
#include "systemguard/SystemGuardReport.h"
#include "text/DisplayText.h"
#include "ui/MessageBox.h"
#include "ui/Twips.h"

#include <QLabel>
#include <QPushButton>

namespace {
// Placeholder that each value label shows until fill gives it a value.
const QString kUnderscores = QStringLiteral("____________________");
} // namespace

// The release callback holds a pointer to the guard's alert gate and a copy of the ticket, so
// releasing does not go through the guard or through this window.
SystemGuardMSG::SystemGuardMSG(SystemGuard& guard, AlertGate::Ticket ticket, QWidget* owner)
    : AlertWindow(owner, QStringLiteral("SystemGuardMSG"),
                  [gate = &guard.context().alert, ticket] { gate->release(ticket); }),
      m_guard(&guard)
{
    setWindowTitle(QStringLiteral("Tarvolt System-Guard"));
    // Positions and sizes are in the same units that fill turns into pixels with Twips::px: the
    // 240 left margin here is the 240 margin fill keeps on the right.
    addLabel(QStringLiteral("Label1"), QStringLiteral("Tarvolt System-Guard"), Title, 4860, 45, 5400, 375);
    addLabel(QStringLiteral("Label2"), QStringLiteral("VERBOSE EVENT INFORMATION"), Heading, 240, 240);
    m_caption = addLabel(
        QStringLiteral("lblCaption"),
        QStringLiteral(
            "[Tarvolt System Guard] has detected a System Integrity change in your 32-bit System directory. "
            "A new EXE, VBS or DLL has been created by an application. In most circumstances, an application "
            "should not be creating, deleting or modifiying any files in your 32-bit System directory. The "
            "application that has done this should be considered malicious, if however you were installing a "
            "legitimate Device Driver or other low-level component in your system you should ignore this "
            "warning."),
        Text, 240, 420, 9930, 705);
    addLabel(QStringLiteral("Label3"), QStringLiteral("BRIEF EVENT INFORMATION"), Heading, 240, 1260);
    m_eventType = addLabel(QStringLiteral("Label4"),
                           QStringLiteral("Event Type: 32-bit System Directory File Creation Warning"), Text,
                           240, 1440);
    m_created = addLabel(QStringLiteral("Label5"), QStringLiteral("File Created:  Less than 6 seconds ago"),
                         Text, 240, 1635);

    // The captions are kept in locals only so that keepAfter can pair each value label with the
    // caption before it.
    QLabel* timeCaption =
        addLabel(QStringLiteral("a"), QStringLiteral("File Creation/Modified Timestamp:"), Text, 240, 1830);
    m_timestamp = addLabel(QStringLiteral("sgFileTimestamp"), kUnderscores, Value, 2430, 1830);
    QLabel* sizeCaption = addLabel(QStringLiteral("b"), QStringLiteral("File Size (kb):"), Text, 240, 2025);
    m_size = addLabel(QStringLiteral("sgFileSize"), kUnderscores, Value, 1125, 2025);
    QLabel* nameCaption = addLabel(QStringLiteral("c"), QStringLiteral("Filename:"), Text, 240, 2220);
    m_filename = addLabel(QStringLiteral("sgFilename"), kUnderscores, Value, 900, 2220);
    QLabel* pathCaption = addLabel(QStringLiteral("d"), QStringLiteral("Fullpath:"), Text, 240, 2415);
    m_fullpath = addLabel(QStringLiteral("sgFullpath"), kUnderscores, Value, 810, 2415);
    // Also kept as a member, because fill renames this caption for program places and moves its
    // value label after it.
    QLabel* directoryCaption = m_directoryCaption =
        addLabel(QStringLiteral("e"), QStringLiteral("32-bit System directory:"), Text, 240, 2610);
    m_systemDirectory = addLabel(QStringLiteral("sgSystemDirectory"), kUnderscores, Value, 1785, 2610);
    QLabel* typeCaption =
        addLabel(QStringLiteral("f"), QStringLiteral("File Type/Description:"), Text, 240, 2805);
    m_filetype = addLabel(QStringLiteral("sgFiletype"), kUnderscores, Value, 1650, 2805);

    m_running1 = addLabel(
        QStringLiteral("lblProgramRunning1"),
        QStringLiteral(
            "The application which has just been created is currently alive and running on your System!"),
        Notice, 240, 3120, 3900, 375);
    m_userAction = addLabel(QStringLiteral("Label13"), QStringLiteral("USER ACTION"), Heading, 240, 3645);
    m_advice = addLabel(
        QStringLiteral("Label12"),
        QStringLiteral(
            "1. It is NOT recommended that you remove this new file just yet. This file may be "
            "legitimate, if you delete an important System file it may damage your system. If you were "
            "installing anything but important System files, then this is a suspicious and possibly "
            "malicious application. The file should be terminated and deleted."),
        Text, 240, 3825, 5600, 1035);
    m_running2 =
        addLabel(QStringLiteral("lblProgramRunning2"),
                 QStringLiteral("2. It is recommended that you Click 'Terminate/Remove'. This will Close or "
                                "Terminate the application that is loaded on your computer."),
                 Notice, 240, 4860, 5600, 570);

    // Given the buttons' width of 2025 so that the centred heading sits over the button column.
    QLabel* choices =
        addLabel(QStringLiteral("Label14"), QStringLiteral("ACTION CHOICES"), Heading, 8205, 3795, 2025);
    choices->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPushButton* ignore =
        addButton(QStringLiteral("Ignore"), QStringLiteral("&Ignore Only"), 8205, 4035, 2025, 375);
    fitNote(
        addLabel(QStringLiteral("Label15"), QStringLiteral("Ignores the Program file"), Note, 8460, 4440));
    QPushButton* ignoreEvent =
        addButton(QStringLiteral("Command1"), QStringLiteral("&Ignore Event"), 6015, 4755, 2025, 375);
    m_terminate = addButton(QStringLiteral("Terminate"), QStringLiteral("&Terminate"), 8205, 4755, 2025, 375);
    fitNote(
        addLabel(QStringLiteral("Label10"), QStringLiteral("Ignores the Event entirely"), Note, 6195, 5145));
    fitNote(addLabel(QStringLiteral("Label17"), QStringLiteral("Terminates the running program"), Note, 8205,
                     5160, 2025));

    keepAfter(m_timestamp, timeCaption);
    keepAfter(m_size, sizeCaption);
    keepAfter(m_filename, nameCaption);
    keepAfter(m_fullpath, pathCaption);
    keepAfter(m_systemDirectory, directoryCaption);
    keepAfter(m_filetype, typeCaption);

    setInitialAnswer(ignore);

    connect(ignoreEvent, &QPushButton::clicked, this, &SystemGuardMSG::ignoreEvent);
    connect(ignore, &QPushButton::clicked, this, &SystemGuardMSG::ignoreOnly);
    connect(m_terminate, &QPushButton::clicked, this, &SystemGuardMSG::terminate);
}

void SystemGuardMSG::fill(const SystemGuardReport& report, bool running)
{
    // For a program place the system-directory wording is replaced. The value label is moved to 2
    // pixels past the renamed caption's width, because its fixed x of 1785 was laid out for the
    // longer caption.
    if (report.programPlace) {
        // Not the system directory: say what this place is, and what the
        // file's first bytes say it is.
        m_caption->setText(QStringLiteral(
            "[Tarvolt System Guard] has detected a new program file in one of your program directories. A "
            "program here runs whenever it is started by name, and may be found in place of a command you "
            "use; a library here is loaded into the programs that use it. In most circumstances, only your "
            "package manager or an installer you started yourself puts files here. If you did not just "
            "install or build this program, it should be considered suspicious."));
        m_eventType->setText(QStringLiteral("Event Type: Program Directory File Creation Warning"));
        m_eventType->adjustSize();
        m_created->setText(QStringLiteral("File Created:  ") + report.age);
        m_created->adjustSize();
        m_directoryCaption->setText(QStringLiteral("Program directory:"));
        m_directoryCaption->adjustSize();
        m_systemDirectory->move(m_directoryCaption->x() + m_directoryCaption->sizeHint().width() + 2,
                                m_systemDirectory->y());
    }
    setValue(m_timestamp, report.time);
    setValue(m_size, report.size + QStringLiteral(" kilobytes (kb)"));
    // m_name is what every answer hands the guard, so it stays uncut. Only the shown copies go
    // through cutForDisplay.
    m_name = report.name;
    m_shownName = cutForDisplay(report.shownName);
    setValue(m_filename, m_shownName);
    setValue(m_fullpath, cutForDisplay(report.shownFullPath));
    setValue(m_systemDirectory, cutForDisplay(report.shownSystemDir));
    m_running1->setVisible(running);
    m_running2->setVisible(running);
    m_terminate->setEnabled(running);
    // 375 is m_running1's height. USER ACTION moves from 3645 to 3270 and the advice from 3825 to
    // 3450, converted to pixels. The room left by m_running2 is not taken back.
    if (!running) {
        // Up into the room the hidden notice leaves.
        const QPoint up(0, Twips::px(375));
        m_userAction->move(m_userAction->pos() - up);
        m_advice->move(m_advice->pos() - up);
    }
    // A program place brings its type in the report, taken from the file's first bytes. A
    // system-directory file gets its type from its name through fileTypeText. With an empty type
    // the label keeps its underscores and nothing is wrapped or moved.
    const QString type = report.programPlace ? report.type : fileTypeText(report.name);
    if (!type.isEmpty()) {
        // The longer type texts wrap within the window, and the notice below
        // makes room for a second line.
        setValue(m_filetype, type);
        // Room is the window width less the label's left edge and a 240 right margin. Only a label
        // wider than that is wrapped, and it takes the height that the wrapped text needs at that
        // width.
        const int room = width() - m_filetype->x() - Twips::px(240);
        if (m_filetype->width() > room) {
            m_filetype->setWordWrap(true);
            m_filetype->resize(room, m_filetype->heightForWidth(room));
        }
        // m_running1 is pushed 3 pixels below the type label only when it is shown and would
        // overlap. m_running2 keeps its place.
        const int below = m_filetype->geometry().bottom() + 3;
        if (running && m_running1->y() < below)
            m_running1->move(m_running1->x(), below);
    }
}

// The check on m_guard is needed because the QPointer goes null when the guard is destroyed while
// the window is still open.
void SystemGuardMSG::ignoreEvent()
{
    answer([this] {
        if (m_guard)
            m_guard->IgnoreEvent(m_name);
    });
}

void SystemGuardMSG::ignoreOnly()
{
    answer([this] {
        if (m_guard)
            m_guard->IgnoreFile(m_name);
    });
}

void SystemGuardMSG::terminate()
{
    answer([this] {
        if (!m_guard)
            return;
        // Terminate and the message box below may let other events run, and those could delete
        // this window or the guard. Both pointers are checked again after each of these calls,
        // before any member is touched.
        const QPointer<SystemGuardMSG> self(this);
        const bool ok = m_guard->Terminate(m_name);
        if (!self || !m_guard)
            return;
        // In silent mode no result is shown, but the name still joins the baseline below.
        if (!m_guard->context().settings.systemGuardSilent()) {
            const QString text =
                ok ? QStringLiteral("Sucessfully terminated ") + m_shownName +
                         QStringLiteral(" from memory. The program is no longer running on "
                                        "your computer.")
                   : QStringLiteral("Unable to terminate ") + m_shownName +
                         QStringLiteral("! This program appears to be malicious because "
                                        "Tarvolt cannot stop it from running on your computer.");
            MessageBox::show(this, MessageBox::Information, QStringLiteral("Tarvolt System-Guard"), text);
            if (!self || !m_guard)
                return;
        }
        // The name joins the baseline whether or not the program ended, so the same file is not
        // reported again.
        m_guard->addToBaseline(m_name);
    });
}
