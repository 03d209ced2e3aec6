/*
 * Builds and runs the Net-Guard alert window. The constructor lays out the captions, six value
 * labels, a hidden further-attempts line, a hidden local-attack notice, the USER ACTION block and
 * four answer buttons. fill then stores the attack and writes its values. It either shows the
 * notice or lifts the USER ACTION block into the notice's band. setFurtherAttempts may later add a
 * line and push the notice lower. Each button passes answer a lambda that calls back into the
 * NetGuard through a guarded pointer, Esc acts as Ignore Event, and each activation copies the
 * attacker's address to the clipboard.
 */
#include "netguard/NetGuardMSG.h"

#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "netguard/NetGuard.h"
#include "text/DotField.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {
// The text every value label holds until fill replaces it.
const QString kBlank = QStringLiteral("____________________");
// Height of the local-attack notice: the band the USER ACTION block moves
// up by when the notice stays hidden.
constexpr int kNoticeBand = 375;
} // namespace

// The release callback captures the alert gate and the ticket directly rather than going through
// m_guard, so the ticket goes back to the gate the window was built with even when m_guard has
// become null.
NetGuardMSG::NetGuardMSG(NetGuard& guard, AlertGate::Ticket ticket, QWidget* owner)
    : AlertWindow(owner, QStringLiteral("NetGuardMSG"),
                  [gate = &guard.context().alert, ticket] { gate->release(ticket); }),
      m_guard(&guard)
{
    setWindowTitle(QStringLiteral("Tarvolt Net-Guard"));

    addLabel(QStringLiteral("Label1"), QStringLiteral("Tarvolt Net-Guard"), Title, 4860, 60, 5400, 420);
    addLabel(QStringLiteral("Label2"), QStringLiteral("VERBOSE EVENT INFORMATION"), Heading, 120, 480);
    addLabel(QStringLiteral("lblCaption"),
             QStringLiteral(
                 "[Tarvolt Net-Guard] has detected an inbound attack to your computer and succesfully "
                 "blocked it. This attack may be intentionally aimed at your system, but more likely - an "
                 "Internet Port Scanner. It is recommended that you follow the procedures below to evade "
                 "further attacks from this user."),
             Text, 120, 660, 6960, 600);
    addLabel(QStringLiteral("Label3"), QStringLiteral("BRIEF EVENT INFORMATION"), Heading, 120, 1290);
    addLabel(QStringLiteral("Label4"), QStringLiteral("Event Type: Internet/Network Port Attack Warning"),
             Text, 120, 1455);

    // Ties each caption text and object name to the member that will hold its value label; value
    // points at that member so the loop below can store the label it creates.
    struct Field
    {
        const char* caption;
        const char* captionName;
        const char* valueName;
        QLabel** value;
    };
    const Field fields[] = {
        {"Your Current IP Address:", "lblYourIp", "ngYourIp", &m_yourIp},
        {"Your Current Hostname:", "lblYourHostname", "ngYourHostname", &m_yourHostname},
        {"Attacker's IP Address:", "lblAttackerIP", "ngAttackerIP", &m_attackerIp},
        {"Attacker's Hostname:", "lblAttackerHostname", "ngAttackerHostname", &m_attackerHostname},
        {"Attacked Port:", "lblAttackedPort", "ngAttackedPort", &m_attackedPort},
        {"Attacked Port Description:", "lblAttackedPortDesc", "ngAttackedPortDesc", &m_attackedPortDesc},
    };
    // One row per field, 140 twips apart, or a line of the font apart where
    // the desktop's font is taller than the design's.
    const auto lineHeight = [](const QFont& font) {
        return QFontMetrics(font)
            .boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, QStringLiteral("Ag"))
            .height();
    };
    // Row spacing is the largest of 140 twips and the regular and bold line heights. For example,
    // if px(140) gives 9 pixels and the bold line measures 13, rows sit 13 apart and the six rows
    // leave y six steps, 78 pixels, below where it started.
    const int step =
        std::max({Twips::px(140), lineHeight(tahoma(6.75, false)), lineHeight(tahoma(6.75, true))});
    int y = Twips::px(1635);
    for (const Field& f : fields) {
        QLabel* caption =
            addLabel(QString::fromLatin1(f.captionName), QString::fromLatin1(f.caption), Text, 240, 1635);
        *f.value = addLabel(QString::fromLatin1(f.valueName), kBlank, Value, 2100, 1635);
        // Both labels are created at the design's row and then moved to y, so their spacing
        // follows step rather than the design's fixed offsets.
        caption->move(caption->x(), y);
        (*f.value)->move((*f.value)->x(), y);
        y += step;
    }

    // Not one of the design's fields: while the window is open, how many more
    // attempts its attacker has made. Shown from the first one.
    m_furtherAttempts = addLabel(QStringLiteral("ngFurtherAttempts"), QString(), Value, 240, 1635);
    // Sits one step below the last field row. y is not advanced, so the notice below starts at
    // this same position and is pushed further down only when this line appears.
    m_furtherAttempts->move(m_furtherAttempts->x(), y);
    m_furtherAttempts->hide();
    // Kept so setFurtherAttempts can find the bottom of this line once it is shown.
    m_furtherStep = step;

    m_localAttack =
        addLabel(QStringLiteral("lblLocalAttack"),
                 QStringLiteral(
                     "This attack appears to be performed locally; on either your Network or the same ISP."),
                 Notice, 120, 2505, 6960, kNoticeBand);
    // Hidden until fill decides the attack is local. When the rows have grown past the notice's
    // design position, the notice starts at y instead, so it does not overlap them.
    m_localAttack->hide();
    if (m_localAttack->y() < y)
        m_localAttack->move(m_localAttack->x(), y);

    // These four labels are kept because setLocalAttack moves them up together when the notice
    // stays hidden.
    m_label13 = addLabel(QStringLiteral("Label13"), QStringLiteral("USER ACTION"), Heading, 120, 2955);
    m_label12 =
        addLabel(QStringLiteral("Label12"),
                 QStringLiteral("1. This attack is probably due to a Hacker's wide range Internet port "
                                "scanner. This attack should be taken seriously, it is recommended that you "
                                "Click 'IGNORE ATTACKER IP' to permanently ignore the Attacker."),
                 Text, 120, 3135, 6960, 690);
    m_label5 =
        addLabel(QStringLiteral("Label5"),
                 QStringLiteral("2. You should now Disconnect all possible Internet and Network connections "
                                "to avoid further attacks and to change your Current IP Address. Click "
                                "'DISCONNECT' to do this."),
                 Text, 120, 3870, 6960, 690);
    m_label6 =
        addLabel(QStringLiteral("Label6"),
                 QStringLiteral("3. You should now consider reporting this user to the ISP he/she belongs "
                                "to. To do this, use the ISP Lookup tool, aside."),
                 Text, 120, 4605, 6960, 450);

    addLabel(QStringLiteral("Label14"), QStringLiteral("ACTION CHOICES"), Heading, 7440, 1290);
    constexpr int left = 7500;
    constexpr int width = 2640;
    constexpr int height = 360;
    QPushButton* ignore =
        addButton(QStringLiteral("Ignore"), QStringLiteral("&Ignore Attacker IP"), left, 1500, width, height);
    addLabel(QStringLiteral("Label7"), QStringLiteral("Permanently ignores attacker"), Note, left, 1880,
             width);
    QPushButton* disconnect = addButton(QStringLiteral("DisconnectConnections"),
                                        QStringLiteral("&Disconnect"), left, 2160, width, height);
    addLabel(QStringLiteral("Label8"), QStringLiteral("Disconnects all connections"), Note, left, 2540,
             width);
    QPushButton* both = addButton(QStringLiteral("Both"), QStringLiteral("&Both"), left, 2820, width, height);
    QLabel* label9 = addLabel(QStringLiteral("Label9"), QStringLiteral("Permanently ignores attacker"), Note,
                              left, 3200, width);
    QLabel* label10 = addLabel(QStringLiteral("Label10"), QStringLiteral("Disconnects all connections"), Note,
                               left, 3350, width);
    // The two notes sit close together. With a taller font, label10 is pushed to start just below
    // label9, bottom()+1 being the first pixel under it.
    if (label10->y() < label9->geometry().bottom() + 1)
        label10->move(label10->x(), label9->geometry().bottom() + 1);
    QPushButton* ignoreEvent =
        addButton(QStringLiteral("Command1"), QStringLiteral("&Ignore Event"), left, 4440, width, height);
    addLabel(QStringLiteral("Label11"), QStringLiteral("Ignores the Event entirely"), Note, left, 4820,
             width);

    // Ignore Event is handed to setInitialAnswer, matching what Esc does.
    setInitialAnswer(ignoreEvent);

    connect(ignore, &QPushButton::clicked, this, &NetGuardMSG::ignoreAttacker);
    connect(disconnect, &QPushButton::clicked, this, &NetGuardMSG::disconnectConnections);
    connect(both, &QPushButton::clicked, this, &NetGuardMSG::both);
    connect(ignoreEvent, &QPushButton::clicked, this, &NetGuardMSG::ignoreEvent);
}

NetGuardMSG::~NetGuardMSG() = default;

void NetGuardMSG::fill(const NetGuardAttack& attack)
{
    m_attack = attack;
    setValue(m_yourIp, attack.localIp);
    setValue(m_yourHostname, attack.localHostName);
    setValue(m_attackerIp, attack.attackerIp);
    setValue(m_attackerHostname, attack.attackerHostName);
    setValue(m_attackedPort, attack.port);
    setValue(m_attackedPortDesc, attack.portDescription);
    // Only the first dot-separated field of the two addresses is compared, so any two addresses
    // sharing that field count as local.
    setLocalAttack(GetDotField(attack.localIp, 1) == GetDotField(attack.attackerIp, 1));
}

void NetGuardMSG::setFurtherAttempts(qint64 count)
{
    // Zero or negative counts change nothing, so the line stays hidden until the first further
    // attempt.
    if (count <= 0)
        return;
    setValue(m_furtherAttempts,
             QStringLiteral("Further attempts from this attacker since this alert opened: ") +
                 QString::number(count));
    // Later counts only rewrite the text; the layout change below happens once, on the first show.
    if (!m_furtherAttempts->isHidden())
        return;
    m_furtherAttempts->show();
    // The local-attack notice makes room below the new line.
    const int below = m_furtherAttempts->y() + m_furtherStep;
    // The notice is moved only if it would overlap the new line, and it is never moved up.
    if (m_localAttack->y() < below)
        m_localAttack->move(m_localAttack->x(), below);
}

void NetGuardMSG::setLocalAttack(bool local)
{
    if (local) {
        m_localAttack->show();
        return;
    }
    // Up into the notice's band, keeping the design's gap below the rows.
    const int room = m_label13->y() - m_localAttack->y() - Twips::px(75);
    const int shift = std::min(Twips::px(kNoticeBand), std::max(0, room));
    for (QLabel* label : {m_label13, m_label12, m_label5, m_label6})
        label->move(label->x(), label->y() - shift);
}

void NetGuardMSG::ignoreEvent()
{
    answer([this] {
        // m_guard is a QPointer, so if the guard has been destroyed the answer does nothing
        // instead of calling into it.
        if (m_guard)
            m_guard->IgnoreEvent();
    });
}

void NetGuardMSG::ignoreAttacker()
{
    answer([this] {
        if (m_guard)
            m_guard->IgnoreAttacker(m_attack.attackerIp, m_attack.attackerHostName);
    });
}

void NetGuardMSG::disconnectConnections()
{
    answer([this] {
        if (m_guard)
            m_guard->Disconnect();
    });
}

void NetGuardMSG::both()
{
    answer([this] {
        // If the window is destroyed while IgnoreAttacker runs, self becomes null and Disconnect
        // is skipped, since m_guard would then belong to a dead object.
        const QPointer<NetGuardMSG> self(this);
        if (m_guard)
            m_guard->IgnoreAttacker(m_attack.attackerIp, m_attack.attackerHostName);
        if (self && m_guard)
            m_guard->Disconnect();
    });
}

void NetGuardMSG::escapePressed()
{
    ignoreEvent();
}

bool NetGuardMSG::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        // On each activation the clipboard is cleared and then given the attacker's address; the
        // clipboard pointer is checked before use.
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(m_attack.attackerIp);
        }
    }
    // The base class still receives every event, including the activations handled above.
    return AlertWindow::event(event);
}
