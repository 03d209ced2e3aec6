/*
 * Builds and runs the alert window shown when the guard reports a new auto-start entry. The
 * constructor lays out the captions, value labels and four answer buttons at fixed positions, and
 * hands the window a closing action that releases the alert gate's ticket. fill copies the entry,
 * shows its name, data, key class and location cut to fit, and shows or hides the running-program
 * notices. Each button wraps one of the guard's answers in answer(): Ignore Event, Ignore Only,
 * Remove, or Terminate followed by DeleteEntry. After a guard call, this window and the guard are
 * checked again before either is used.
 */
#include "virusguard/VirusGuardMSG.h"

#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "text/DisplayText.h"
#include "ui/MessageBox.h"
#include "ui/Twips.h"
#include "virusguard/VirusGuard.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace {
// Used as the window title, as the text of the top label, and as the title of every message box
// below.
const QString kTitle = QStringLiteral("Tarvolt Virus-Guard");
// Placeholder of 30 underscores that each value label holds until fill replaces it.
const QString kUnfilled = QString(30, QLatin1Char('_'));

// A value cut in its middle to the room left before the window's right
// margin (long command lines and paths keep their start and their end); the
// whole text stays in the tool tip and the accessible description.
QString fitted(const QLabel* label, const QString& text)
{
    // Width left between the label's left edge and the window's right margin. For example, a 700
    // px wide window, a label at x 100 and a 16 px margin leave 584 px.
    const int room = label->parentWidget()->width() - label->x() - Twips::px(240);
    // A label placed beyond the margin gets a width of 0 rather than a negative one. ElideMiddle
    // keeps both ends of the text.
    const QString shown = QFontMetrics(label->font()).elidedText(text, Qt::ElideMiddle, qMax(room, 0));
    return shown;
}

} // namespace

// The closing action captures the gate's address and the ticket, not the guard, so releasing the
// ticket uses nothing but the gate.
VirusGuardMSG::VirusGuardMSG(VirusGuard& guard, AlertGate::Ticket ticket, QWidget* owner)
    : AlertWindow(owner, QStringLiteral("VirusGuardMSG"),
                  [gate = &guard.context().alert, ticket] { gate->release(ticket); }),
      m_guard(&guard)
{
    setWindowTitle(kTitle);

    // Positions and sizes are in twips, the same unit moveByTwips takes in fill.
    addLabel(QStringLiteral("Label1"), kTitle, Title, 4860, 45, 5400, 375);
    addLabel(QStringLiteral("Label2"), QStringLiteral("VERBOSE EVENT INFORMATION"), Heading, 240, 240);
    addLabel(
        QStringLiteral("lblCaption"),
        QStringLiteral(
            "[Tarvolt Virus-Guard] has detected a Windows Registry change that may pose a potential threat "
            "to your System Security. Less than 2 seconds ago an application on your computer added an "
            "'Auto-Start' entry to your Windows Registry. This allows a specific program on your computer "
            "to start-up when you turn your computer on. Malicious programs, such as Trojan Horse viruses "
            "and Script Worms are all possible candidates for the cause of this new entry. It is recommended "
            "that you remove this new entry to maintain System Stability and to avoid infection of Trojan "
            "Horse viruses. Removing this Windows Registry addition CANNOT cause serious damage to your "
            "computer system."),
        Text, 240, 420, 9930, 855);
    addLabel(QStringLiteral("Label3"), QStringLiteral("BRIEF EVENT INFORMATION"), Heading, 240, 1440);
    addLabel(QStringLiteral("Label4"), QStringLiteral("Event Type: Registry Auto-Start Warning"), Text, 240,
             1620);
    addLabel(QStringLiteral("Label5"), QStringLiteral("Entry Created:  Less than 2 seconds ago"), Text, 240,
             1815);
    // The caption labels are kept so that keepAfter can tie each value label to its caption.
    QLabel* nameCaption =
        addLabel(QStringLiteral("Label6"), QStringLiteral("New Entry Name:"), Text, 240, 2010);
    m_entryName = addLabel(QStringLiteral("regEntryName"), kUnfilled, Value, 1440, 2010);
    QLabel* dataCaption =
        addLabel(QStringLiteral("Label7"), QStringLiteral("New Entry Data:"), Text, 240, 2205);
    m_entryData = addLabel(QStringLiteral("regEntryData"), kUnfilled, Value, 1365, 2205);
    QLabel* classCaption =
        addLabel(QStringLiteral("Label8"), QStringLiteral("Registry Key Class:"), Text, 240, 2400);
    m_keyClass = addLabel(QStringLiteral("regKeyClass"), kUnfilled, Value, 1515, 2400);
    QLabel* locationCaption =
        addLabel(QStringLiteral("Label9"), QStringLiteral("Registry Key Location:"), Text, 240, 2595);
    m_keyLocation = addLabel(QStringLiteral("regKeyLocation"), kUnfilled, Value, 1665, 2595);
    // These two notices, and the Terminate/Remove button, depend on whether the entry's program is
    // running; fill sets them.
    m_running1 = addLabel(QStringLiteral("lblProgramRunning1"),
                          QStringLiteral("The program specified in the 'New Entry Data' field is currently "
                                         "alive and running on your System!"),
                          Notice, 240, 2835, 3900, 375);
    m_userAction = addLabel(QStringLiteral("Label13"), QStringLiteral("USER ACTION"), Heading, 240, 3360);
    m_recommendation =
        addLabel(QStringLiteral("Label12"),
                 QStringLiteral(
                     "1. It is recommended that you remove this Registry addition. Please Click 'REMOVE' to "
                     "remove the addition from the Windows Registry. Removing an 'Auto-Start' entry from the "
                     "Windows Registry CANNOT cause serious damage to your Computer System."),
                 Text, 240, 3540, 3420, 1035);
    m_running2 = addLabel(
        QStringLiteral("lblProgramRunning2"),
        QStringLiteral(
            "2. It is recommended that you Click 'Terminate/Remove'. This will Close or Terminate the "
            "application that is loaded on your computer. After it has been terminated it will proceed "
            "to Remove it's 'Auto-Start' entry."),
        Notice, 240, 4575, 3420, 870);

    // Centred over the button column, which starts at x 8205 and is 2025 twips wide.
    QLabel* choices =
        addLabel(QStringLiteral("Label14"), QStringLiteral("ACTION CHOICES"), Heading, 8205, 3060, 2025, 165);
    choices->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPushButton* ignore =
        addButton(QStringLiteral("Ignore"), QStringLiteral("&Ignore Only"), 8205, 3300, 2025, 375);
    fitNote(addLabel(QStringLiteral("Label15"), QStringLiteral("Ignores the Registry entry"), Note, 8205,
                     3705, 2025));
    QPushButton* remove =
        addButton(QStringLiteral("Remove"), QStringLiteral("&Remove"), 8205, 4035, 2025, 375);
    fitNote(addLabel(QStringLiteral("Label16"), QStringLiteral("Removes the Registry entry"), Note, 8205,
                     4425, 2025));
    // Placed on the same row as Terminate/Remove, to its left.
    QPushButton* ignoreEvent =
        addButton(QStringLiteral("Command1"), QStringLiteral("&Ignore Event"), 6015, 4755, 2025, 375);
    m_terminateRemove = addButton(QStringLiteral("TerminateRemove"), QStringLiteral("&Terminate/Remove"),
                                  8205, 4755, 2025, 375);
    fitNote(addLabel(QStringLiteral("Label10"), QStringLiteral("Ignores the Event entirely"), Note, 6195,
                     5145, 1665));
    fitNote(addLabel(QStringLiteral("Label17"), QStringLiteral("Terminates the running program"), Note, 8205,
                     5160, 2025));
    fitNote(addLabel(QStringLiteral("Label19"), QStringLiteral("Removes the Registry entry"), Note, 8205,
                     5370, 2025));

    keepAfter(m_entryName, nameCaption);
    keepAfter(m_entryData, dataCaption);
    keepAfter(m_keyClass, classCaption);
    keepAfter(m_keyLocation, locationCaption);

    // The initial answer is Ignore Only, which neither removes nor terminates anything.
    setInitialAnswer(ignore);

    // Each button runs one handler, and each handler calls one of the guard's answers.
    connect(ignoreEvent, &QPushButton::clicked, this, &VirusGuardMSG::ignoreEvent);
    connect(ignore, &QPushButton::clicked, this, &VirusGuardMSG::ignoreOnly);
    connect(remove, &QPushButton::clicked, this, &VirusGuardMSG::removeEntry);
    connect(m_terminateRemove, &QPushButton::clicked, this, &VirusGuardMSG::terminateRemove);
}

VirusGuardMSG::~VirusGuardMSG() = default;

void VirusGuardMSG::fill(const VirusGuardEntry& entry)
{
    // The whole entry is kept, so the answers act on it even when its labels show a shortened
    // text.
    m_entry = entry;
    // The labels show outside text visibly and cut to a sane length; the
    // answers act on the whole entry.
    const std::pair<QLabel*, QString> values[] = {{m_entryName, entry.shownName()},
                                                  {m_entryData, entry.shownData()},
                                                  {m_keyClass, entry.keyClass},
                                                  {m_keyLocation, displayText(entry.keyLocation)}};
    // Each value is fitted to its label, but the accessible description always gets the full text.
    for (const auto& [label, text] : values) {
        const QString shown = fitted(label, text);
        setValue(label, shown);
        // Tool tips take rich text when it looks like it: the text goes in escaped.
        label->setToolTip(shown == text ? QString()
                                        : QStringLiteral("<p style='white-space:pre-wrap'>") +
                                              text.toHtmlEscaped() + QStringLiteral("</p>"));
        label->setAccessibleDescription(text);
    }
    const bool running = entry.running;
    m_running1->setVisible(running);
    m_running2->setVisible(running);
    m_terminateRemove->setEnabled(running);
    // A notice of 375 twips is hidden, so the USER ACTION heading and the recommendation move up
    // by that much to close the gap.
    if (!running) {
        // The height of the hidden notice above them.
        moveByTwips(m_userAction, -375);
        moveByTwips(m_recommendation, -375);
    }
}

// Does nothing when the guard is no longer there.
void VirusGuardMSG::ignoreEvent()
{
    answer([this] {
        if (m_guard)
            m_guard->IgnoreEvent(m_entry);
    });
}

void VirusGuardMSG::ignoreOnly()
{
    answer([this] {
        if (m_guard)
            m_guard->IgnoreEntry(m_entry);
    });
}

void VirusGuardMSG::removeEntry()
{
    answer([this] {
        if (!m_guard)
            return;
        // self shows whether this window still exists after the guard's call; only then is a
        // failure shown.
        const QPointer<VirusGuardMSG> self(this);
        const QString failure = m_guard->RemoveEntry(m_entry);
        if (self && m_guard)
            tellNotRemoved(failure);
    });
}

// An empty reason means the entry is gone or its removal is under way, so nothing is shown. In
// silent mode failures are not shown either.
void VirusGuardMSG::tellNotRemoved(const QString& reason)
{
    if (reason.isEmpty() || m_guard->context().settings.virusGuardSilent())
        return;
    MessageBox::show(this, MessageBox::Warning, kTitle,
                     QStringLiteral("Unable to remove ") % m_entry.shownName() % QStringLiteral("!\r\n") %
                         displayText(reason));
}

void VirusGuardMSG::terminateRemove()
{
    answer([this] {
        if (!m_guard)
            return;
        const QPointer<VirusGuardMSG> self(this);
        // The entry's data is taken before Terminate runs, so that both messages can name the
        // program.
        const QString data = m_entry.shownData();
        const bool ok = m_guard->Terminate(m_entry);
        if (!self || !m_guard)
            return;
        // Silent mode skips the message box, but the entry is still deleted afterwards.
        if (!m_guard->context().settings.virusGuardSilent()) {
            MessageBox::show(
                this, MessageBox::Information, kTitle,
                ok ? QStringLiteral("Sucessfully terminated ") % data %
                         QStringLiteral(" from memory. The program is no longer running on your computer.")
                   : QStringLiteral("Unable to terminate ") % data %
                         QStringLiteral("! This program appears to be malicious because Tarvolt cannot "
                                        "stop it from running on your computer."));
            // After the message box, the window and the guard are checked again before either is
            // used.
            if (!self || !m_guard)
                return;
        }
        QString failure;
        // A failed deletion is shown only for entries from a place other than the store (source !=
        // 0). When there was nothing to delete, failure stays empty and tellNotRemoved shows
        // nothing.
        if (!m_guard->DeleteEntry(m_entry, &failure) && m_entry.source != 0 && self && m_guard)
            tellNotRemoved(failure);
    });
}
