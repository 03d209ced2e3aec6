#include "settings/OptionsView.h"

#include "log/EventLog.h"
#include "registry/cRegistry.h"
#include "settings/LockPassword.h"
#include "settings/Settings.h"
#include "ui/Accessible.h"
#include "ui/CommonDialog.h"
#include "ui/MessageBox.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QCheckBox* check(QWidget* parent, const char* name, const QString& caption, const QString& tip)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty())
        box->setToolTip(tip);
    return box;
}

QLabel* note(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont f = label->font();
    f.setPointSizeF(6.75);
    label->setFont(f);
    label->setGeometry(geometry);
    return label;
}

} // namespace

OptionsView::OptionsView(cRegistry& registry, EventLog& log, QWidget* parent)
    : QWidget(parent), m_registry(registry), m_log(log)
{
    setObjectName(QStringLiteral("OptionsFrame"));
    using Twips::rect;

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("OptionsBanner"));
    m_banner->setGeometry(rect(0, 0, 420, 3705));
    m_banner->setScaledContents(true);

    auto* startup = new QGroupBox(QStringLiteral("Load at Startup"), this);
    startup->setObjectName(QStringLiteral("LoadAtStartupFrame"));
    startup->setGeometry(rect(510, 30, 1800, 1560));
    m_netGuardAtStartup = check(startup, "NetGuardAtStartup", QStringLiteral("Net-Guard"),
                                QStringLiteral("Activate Net-Guard upon Startup"));
    m_systemGuardAtStartup = check(startup, "SystemGuardAtStartup", QStringLiteral("System-Guard"),
                                   QStringLiteral("Activate System-Guard upon Startup"));
    m_virusGuardAtStartup = check(startup, "VirusGuardAtStartup", QStringLiteral("Virus-Guard"),
                                  QStringLiteral("Activate Virus-Guard upon Startup"));
    m_systemLockAtStartup = check(startup, "SystemLockAtStartup", QStringLiteral("System-Lock"),
                                  QStringLiteral("Activate System-Lock upon Startup"));
    // The two groups' boxes share captions; assistive tools hear which group.
    for (QCheckBox* box :
         {m_netGuardAtStartup, m_systemGuardAtStartup, m_virusGuardAtStartup, m_systemLockAtStartup})
        box->setAccessibleName(QStringLiteral("Load %1 at Startup").arg(box->text()));
    int y = 300;
    for (QCheckBox* box :
         {m_netGuardAtStartup, m_systemGuardAtStartup, m_virusGuardAtStartup, m_systemLockAtStartup}) {
        box->setGeometry(rect(150, y, 1560, 270));
        y += 300;
    }

    auto* password = new QGroupBox(QStringLiteral("Change System-Lock Password"), this);
    password->setObjectName(QStringLiteral("PasswordFrame"));
    password->setGeometry(rect(2400, 30, 2900, 1560));
    auto* newLabel = new QLabel(QStringLiteral("New Password:"), password);
    newLabel->setGeometry(rect(150, 270, 2600, 240));
    newLabel->setObjectName(QStringLiteral("NewPasswordLabel"));
    m_password = new QLineEdit(password);
    m_password->setObjectName(QStringLiteral("SystemLockPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(rect(150, 510, 2600, 330));
    auto* confirmLabel = new QLabel(QStringLiteral("Confirm New Password:"), password);
    confirmLabel->setGeometry(rect(150, 900, 2600, 240));
    confirmLabel->setObjectName(QStringLiteral("ConfirmPasswordLabel"));
    m_passwordConfirm = new QLineEdit(password);
    m_passwordConfirm->setObjectName(QStringLiteral("SystemLockPasswordConfirm"));
    m_passwordConfirm->setEchoMode(QLineEdit::Password);
    m_passwordConfirm->setGeometry(rect(150, 1140, 2600, 330));
    // Each box is named by its caption.
    newLabel->setBuddy(m_password);
    confirmLabel->setBuddy(m_passwordConfirm);
    for (QLineEdit* edit : {m_password, m_passwordConfirm}) {
        // Masked with '*' as on the classic desktop.
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }

    auto* silent = new QGroupBox(QStringLiteral("Silent Function Mode(s)"), this);
    silent->setObjectName(QStringLiteral("SilentFrame"));
    silent->setGeometry(rect(5390, 30, 5800, 1560));
    m_netGuardSilent = check(silent, "NetGuardSilent", QStringLiteral("Net-Guard"), {});
    m_systemGuardSilent = check(silent, "SystemGuardSilent", QStringLiteral("System-Guard"), {});
    m_virusGuardSilent = check(silent, "VirusGuardSilent", QStringLiteral("Virus-Guard"), {});
    for (QCheckBox* box : {m_netGuardSilent, m_systemGuardSilent, m_virusGuardSilent})
        box->setAccessibleName(QStringLiteral("%1 Silent Mode").arg(box->text()));
    m_netGuardSilent->setGeometry(rect(150, 270, 1500, 270));
    m_systemGuardSilent->setGeometry(rect(1800, 270, 1800, 270));
    m_virusGuardSilent->setGeometry(rect(3750, 270, 1800, 270));
    note(silent,
         QStringLiteral(
             "'Silent' function mode will force Tarvolt to skip displaying visual warnings and sounding "
             "alarms upon an event. This is designed for networks and public environments where Visual "
             "and Audible Alarms are not appropriate. Instead, only event logging will take place."),
         rect(150, 600, 5500, 930))
        ->setObjectName(QStringLiteral("SilentNote"));

    m_alarmGroup = new QGroupBox(QStringLiteral("      Enable/Disable/Change Audible Alarm"), this);
    m_alarmGroup->setObjectName(QStringLiteral("AlarmFrame"));
    m_alarmGroup->setGeometry(rect(510, 1680, 4790, 900));
    m_alarmPath = new QLineEdit(m_alarmGroup);
    setAccessibleReadOnlyField(m_alarmPath); // before anything asks for its accessible interface
    m_alarmPath->setObjectName(QStringLiteral("AudibleAlarmPath"));
    m_alarmPath->setReadOnly(true);
    m_alarmPath->setToolTip(QStringLiteral("Audible Alarm Filename"));
    m_alarmPath->setAccessibleName(QStringLiteral("Audible Alarm Filename"));
    m_alarmPath->setGeometry(rect(150, 360, 3600, 330));
    m_changeAlarm = new QPushButton(QStringLiteral("Change"), m_alarmGroup);
    m_changeAlarm->setObjectName(QStringLiteral("ChangeAlarm"));
    m_changeAlarm->setToolTip(QStringLiteral("Select Audible Alarm .WAV File"));
    m_changeAlarm->setGeometry(rect(3840, 345, 840, 360));
    // Belongs to the view, not the group, so disabling the group leaves it usable.
    m_alarmState = new QCheckBox(this);
    m_alarmState->setObjectName(QStringLiteral("AudibleAlarmState"));
    m_alarmState->setToolTip(QStringLiteral("Enable/Disable Audible Alarm"));
    m_alarmState->setAccessibleName(QStringLiteral("Enable Audible Alarm"));
    m_alarmState->setGeometry(rect(600, 1650, 240, 240));

    auto* resource = new QGroupBox(QStringLiteral("Net-Guard Resource Setting"), this);
    resource->setObjectName(QStringLiteral("ResourceFrame"));
    resource->setGeometry(rect(5390, 1680, 2800, 1440));
    m_resource = new QSlider(Qt::Horizontal, resource);
    m_resource->setObjectName(QStringLiteral("NetGuardResourceSlider"));
    m_resource->setRange(1, 6);
    m_resource->setPageStep(1);
    m_resource->setTickPosition(QSlider::TicksBelow);
    m_resource->setTickInterval(1);
    m_resource->setGeometry(rect(150, 240, 2500, 300));
    m_resource->setAccessibleName(QStringLiteral("Net-Guard Resource Setting"));
    m_resource->setAccessibleDescription(QStringLiteral("How many of the six Net-Guard ports to open"));
    // The positions' numbers under the ticks.
    {
        const int handle = m_resource->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, m_resource);
        const int span = m_resource->width() - handle;
        const int labelWidth = Twips::px(240);
        for (int value = 1; value <= 6; ++value) {
            QLabel* number = note(resource, QString::number(value), QRect());
            number->setObjectName(QStringLiteral("ResourcePosition%1").arg(value));
            number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            const int centre =
                m_resource->x() + handle / 2 + QStyle::sliderPositionFromValue(1, 6, value, span);
            number->setGeometry(centre - labelWidth / 2, Twips::px(540), labelWidth, Twips::px(180));
        }
    }
    note(resource,
         QStringLiteral(
             "Net-Guard uses Internet resources on your computer; use this Slider to specify how much "
             "resource should be used."),
         rect(150, 735, 2550, 675))
        ->setObjectName(QStringLiteral("ResourceNote"));

    auto* other = new QGroupBox(QStringLiteral("Other..."), this);
    other->setObjectName(QStringLiteral("OtherFrame"));
    other->setGeometry(rect(8280, 1680, 2910, 1440));
    auto* clear = new QPushButton(QStringLiteral("&Clear Net-Guard Ignore List"), other);
    clear->setObjectName(QStringLiteral("Command4"));
    clear->setToolTip(QStringLiteral("Clear Net-Guard IP Ignore List"));
    clear->setGeometry(rect(150, 300, 2610, 390));
    m_minimiseAtStartup = check(other, "MinimiseAtStartup", QStringLiteral("Minimise on Startup"),
                                QStringLiteral("Automatically minmise on Startup"));
    m_minimiseAtStartup->setGeometry(rect(150, 840, 2610, 270));

    auto* discard = new QPushButton(QStringLiteral("Discard &Changes"), this);
    discard->setObjectName(QStringLiteral("DiscardChanges"));
    discard->setGeometry(rect(8010, 3180, 1560, 420));
    auto* save = new QPushButton(QStringLiteral("&Save Changes"), this);
    save->setObjectName(QStringLiteral("SaveChanges"));
    save->setGeometry(rect(9630, 3180, 1560, 420));

    m_placesToggle = new QPushButton(QStringLiteral("Watched &Places..."), this);
    m_placesToggle->setObjectName(QStringLiteral("WatchedPlaces"));
    m_placesToggle->setToolTip(QStringLiteral(
        "Choose the places the guards watch, where events are sent and when System-Lock locks by itself"));
    m_placesToggle->setGeometry(rect(6090, 3180, 1860, 420));
    m_mainGroups = {startup, password, silent, m_alarmGroup, m_alarmState, resource, other};
    buildPlacesPage();

    // Shown only while the settings store cannot be used.
    m_storeStatus = note(this, QString(), rect(510, 3120, 5490, 540));
    m_storeStatus->setObjectName(QStringLiteral("StoreStatus"));
    m_storeStatus->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_storeStatus->hide();

    connect(save, &QPushButton::clicked, this, &OptionsView::saveChanges);
    connect(discard, &QPushButton::clicked, this, &OptionsView::discardChanges);
    connect(m_alarmState, &QCheckBox::clicked, this, [this](bool ticked) { setAlarmEnabled(ticked); });
    connect(m_changeAlarm, &QPushButton::clicked, this, &OptionsView::changeAlarm);
    connect(m_placesToggle, &QPushButton::clicked, this,
            [this] { showPlacesPage(m_placesPage->isHidden()); });
    connect(clear, &QPushButton::clicked, this, [this] {
        if (m_hooks.clearIgnoreList)
            m_hooks.clearIgnoreList();
    });
    setAlarmEnabled(false);
}

OptionsView::~OptionsView() = default;

void OptionsView::buildPlacesPage()
{
    using WatchSwitches::Group;
    m_placesPage = new QWidget(this);
    m_placesPage->setObjectName(QStringLiteral("PlacesPage"));
    m_placesPage->setGeometry(Twips::rect(510, 30, 10680, 3030));
    auto* row = new QHBoxLayout(m_placesPage);
    row->setContentsMargins(0, 0, 0, 0);
    const struct
    {
        Group group;
        const char* objectName;
        QString title;
        bool belowPrevious; // shares the previous group's column
    } groups[] = {
        {Group::VirusGuard, "VirusGuardSources", QStringLiteral("Virus-Guard: Auto-Start Places"), false},
        {Group::SystemGuard, "SystemGuardPlaces", QStringLiteral("System-Guard: Program Directories"), false},
        {Group::EventLog, "EventLogTargets", QStringLiteral("Event Log"), false},
        {Group::SystemLock, "SystemLockTriggers", QStringLiteral("System-Lock"), true},
    };
    QVBoxLayout* stack = nullptr;
    for (const auto& g : groups) {
        auto* box = new QGroupBox(g.title, m_placesPage);
        box->setObjectName(QString::fromLatin1(g.objectName));
        auto* column = new QVBoxLayout(box);
        column->setSpacing(2);
        for (const WatchSwitches::Switch& sw : WatchSwitches::kAll) {
            if (sw.group != g.group)
                continue;
            auto* check = new QCheckBox(QString::fromUtf8(sw.caption), box);
            check->setObjectName(QString::fromLatin1(sw.objectName));
            check->setChecked(sw.onWhenAbsent);
            column->addWidget(check);
            m_switches.insert(WatchSwitches::name(sw), check);
        }
        column->addStretch(1);
        if (g.belowPrevious && stack) {
            stack->addWidget(box, 1);
            continue;
        }
        stack = new QVBoxLayout;
        stack->addWidget(box, 1);
        row->addLayout(stack, 1);
    }
    m_placesPage->hide();
}

void OptionsView::showPlacesPage(bool show)
{
    for (QWidget* w : std::as_const(m_mainGroups))
        w->setVisible(!show);
    m_placesPage->setVisible(show);
    m_placesToggle->setText(show ? QStringLiteral("&Back to Options") : QStringLiteral("Watched &Places..."));
}

bool OptionsView::switchOn(const QString& settingName) const
{
    // A name that is not a switch is a mistake in the caller: it must not
    // read as a switch that is on and cannot be turned off.
    const QCheckBox* box = m_switches.value(settingName);
    if (box == nullptr) {
        qCritical("Options: \"%s\" is not a switch", qUtf8Printable(settingName));
        return false;
    }
    return box->isChecked();
}

void OptionsView::setBanner(const QPixmap& banner)
{
    m_banner->setPixmap(banner);
}

void OptionsView::setAlarmEnabled(bool enabled)
{
    m_alarmPath->setEnabled(enabled);
    m_changeAlarm->setEnabled(enabled);
    m_alarmGroup->setEnabled(enabled);
}

void OptionsView::showPasswordState()
{
    // The boxes stay empty; they say whether a password is set.
    const QString hint = m_savedPassword.isEmpty() ? QString() : QStringLiteral("A password is set");
    m_password->setPlaceholderText(hint);
    m_passwordConfirm->setPlaceholderText(hint);
}

void OptionsView::setSliderFromStored(std::int32_t stored)
{
    // Out of range shows the first position.
    m_resource->setValue(stored >= 1 && stored <= 6 ? stored : 1);
}

QList<std::pair<const char*, QCheckBox*>> OptionsView::flagBoxes() const
{
    return {{Settings::kNetGuardAtStartup, m_netGuardAtStartup},
            {Settings::kSystemGuardAtStartup, m_systemGuardAtStartup},
            {Settings::kVirusGuardAtStartup, m_virusGuardAtStartup},
            {Settings::kSystemLockAtStartup, m_systemLockAtStartup},
            {Settings::kMinimiseAtStartup, m_minimiseAtStartup},
            {Settings::kNetGuardSilent, m_netGuardSilent},
            {Settings::kSystemGuardSilent, m_systemGuardSilent},
            {Settings::kVirusGuardSilent, m_virusGuardSilent},
            {Settings::kAudibleAlarmState, m_alarmState}};
}

void OptionsView::LoadOptions()
{
    const Settings::Values values = Settings::load(m_registry);
    for (const auto& [name, box] : flagBoxes())
        box->setChecked(values.isOn(QLatin1String(name)));
    setSliderFromStored(values.number(QLatin1String(Settings::kNetGuardResource)));
    for (auto it = m_switches.cbegin(); it != m_switches.cend(); ++it)
        it.value()->setChecked(values.isOn(it.key()));

    // The password boxes stay empty: only the stored hash is remembered.
    m_savedPassword = values.text(QLatin1String(Settings::kSystemLockPassword));
    showPasswordState();
    m_password->clear();
    m_passwordConfirm->clear();

    m_alarmPath->setText(values.text(QLatin1String(Settings::kAudibleAlarmPath)));
    setAlarmEnabled(m_alarmState->isChecked());

    if (m_hooks.loadIgnoreList)
        m_hooks.loadIgnoreList();
    showStoreStatus();
}

QString OptionsView::storeFile() const
{
    return QDir::toNativeSeparators(m_registry.storePath());
}

void OptionsView::showStoreStatus()
{
    const QString problem = m_registry.storeProblem();
    const QString text =
        problem.isEmpty()
            ? QString()
            : QStringLiteral("Settings store %1: %2 - changes cannot be saved.").arg(storeFile(), problem);
    m_storeStatus->setText(text);
    m_storeStatus->setToolTip(text);
    m_storeStatus->setVisible(!problem.isEmpty());
}

bool OptionsView::reportStoreProblem()
{
    const QString problem = m_registry.storeProblem();
    showStoreStatus();
    if (problem.isEmpty())
        return false;
    m_log.LogEvent(
        QStringLiteral("LOAD"),
        QStringLiteral("Unable to use the settings store - %1 | File: %2").arg(problem, storeFile()));
    const QString crlf = QStringLiteral("\r\n");
    MessageBox::show(window(), MessageBox::Warning, QStringLiteral("Tarvolt"),
                     QStringLiteral("Tarvolt cannot use its settings store:") + crlf + storeFile() + crlf +
                         crlf + QStringLiteral("Reason: %1.").arg(problem) + crlf + crlf +
                         (m_registry.isOpen()
                              ? QStringLiteral("The stored settings are used, but changes cannot be saved.")
                              : QStringLiteral("Every setting starts as on a first start, and changes cannot "
                                               "be saved.")));
    return true;
}

void OptionsView::saveChanges()
{
    const QString crlf = QStringLiteral("\r\n");
    const auto refuse = [&](const QString& reason) {
        showStoreStatus();
        MessageBox::show(window(), MessageBox::Warning, QStringLiteral("Tarvolt"),
                         QStringLiteral("The settings were not saved.") + crlf +
                             QStringLiteral("Settings store: %1").arg(storeFile()) + crlf +
                             QStringLiteral("Reason: %1.").arg(reason));
    };
    if (const QString problem = m_registry.storeProblem(); !problem.isEmpty()) {
        refuse(problem);
        return;
    }

    // Every question is asked before the store is written, so its write lock
    // is never held while a box waits for the user.
    const bool running = m_hooks.netGuardRunning && m_hooks.netGuardRunning();
    bool writeResource = !running;
    bool restartNetGuard = false;
    if (running) {
        const std::int32_t stored =
            Settings::load(m_registry).number(QLatin1String(Settings::kNetGuardResource));
        if (stored != m_resource->value()) {
            const auto answer = MessageBox::show(
                window(), MessageBox::Question, QStringLiteral("Tarvolt Net-Guard"),
                QStringLiteral(
                    "Changes have been made to Net-Guard's Resource setting. Should the changes take "
                    "affect now or the next time you load Net-Guard?") +
                    crlf + crlf + QStringLiteral("Click 'YES' to make changes now.") + crlf +
                    QStringLiteral("Click 'NO' to make changes the next time you load Net-Guard.") + crlf +
                    QStringLiteral("Click 'CANCEL' to abort making Net-Guard resource changes at all."),
                MessageBox::YesNoCancel);
            writeResource = answer == MessageBox::Yes || answer == MessageBox::No;
            restartNetGuard = answer == MessageBox::Yes;
            if (!writeResource)
                setSliderFromStored(stored);
        }
    }

    // The value to store; empty keeps the stored one.
    const std::optional<QString> toStore = lockPassword().toStore();
    const QString password = toStore.value_or(QString());
    if (!toStore) {
        MessageBox::show(window(), MessageBox::Warning, QStringLiteral("Tarvolt"),
                         QStringLiteral("System-Lock passwords do not match. Please make sure both the 'New "
                                        "Password' and 'Confirm New Password' fields are the same.") +
                             crlf + QStringLiteral("No change was made."));
    }

    Settings::Values values;
    for (const auto& [name, box] : flagBoxes())
        values.setOn(QLatin1String(name), box->isChecked());
    values.setNumber(QLatin1String(Settings::kNetGuardResource), m_resource->value());
    for (auto it = m_switches.cbegin(); it != m_switches.cend(); ++it)
        values.setOn(it.key(), it.value()->isChecked());
    values.setText(QLatin1String(Settings::kSystemLockPassword), password);
    values.setText(QLatin1String(Settings::kAudibleAlarmPath), m_alarmPath->text());
    Settings::Keep keep;
    keep.resource = !writeResource;
    keep.password = password.isEmpty();
    if (QString failure; !Settings::save(m_registry, values, keep, &failure)) {
        refuse(failure);
        return;
    }
    if (!password.isEmpty()) {
        m_savedPassword = password;
        showPasswordState();
    }

    if (restartNetGuard) {
        if (m_hooks.stopNetGuard)
            m_hooks.stopNetGuard(true);
        QCoreApplication::processEvents();
        if (m_hooks.startNetGuard)
            m_hooks.startNetGuard(true);
        QCoreApplication::processEvents();
    }

    m_log.LogEvent(QStringLiteral("Options"), QStringLiteral("Saved Changes in Options."));
    showPlacesPage(false);
    if (m_hooks.returnToLogView)
        m_hooks.returnToLogView();
}

void OptionsView::discardChanges()
{
    showPlacesPage(false);
    if (m_hooks.returnToLogView)
        m_hooks.returnToLogView();
}

void OptionsView::changeAlarm()
{
    OpenDialogArgs args;
    args.fileMustExist = true;
    args.hideReadOnly = true;
    args.filter = QStringLiteral("WAV Files (*.WAV)|*.WAV|All Files (*.*)|*.*");
    args.filterIndex = 1;
    args.initialDir = QDir::currentPath();
    args.title = QStringLiteral("Change Audible Alarm to...");
    args.defaultExt = QStringLiteral("WAV");
    args.owner = window();
    if (ShowOpenDialog(args))
        m_alarmPath->setText(args.fileName);
}

bool OptionsView::netGuardAtStartup() const
{
    return m_netGuardAtStartup->isChecked();
}
bool OptionsView::systemGuardAtStartup() const
{
    return m_systemGuardAtStartup->isChecked();
}
bool OptionsView::virusGuardAtStartup() const
{
    return m_virusGuardAtStartup->isChecked();
}
bool OptionsView::systemLockAtStartup() const
{
    return m_systemLockAtStartup->isChecked();
}
bool OptionsView::minimiseAtStartup() const
{
    return m_minimiseAtStartup->isChecked();
}
bool OptionsView::netGuardSilent() const
{
    return m_netGuardSilent->isChecked();
}
bool OptionsView::systemGuardSilent() const
{
    return m_systemGuardSilent->isChecked();
}
bool OptionsView::virusGuardSilent() const
{
    return m_virusGuardSilent->isChecked();
}
int OptionsView::netGuardResource() const
{
    return m_resource->value();
}
bool OptionsView::audibleAlarmState() const
{
    return m_alarmState->isChecked();
}
QString OptionsView::audibleAlarmPath() const
{
    return m_alarmPath->text();
}

LockPassword OptionsView::lockPassword() const
{
    return LockPassword(m_password->text(), m_passwordConfirm->text(), m_savedPassword);
}

bool OptionsView::lockPasswordReady() const
{
    return lockPassword().ready();
}

bool OptionsView::verifyLockPassword(const QString& typed) const
{
    return lockPassword().verify(typed);
}

QString OptionsView::lockPasswordHash() const
{
    return lockPassword().hashToCheck();
}

QString OptionsView::lockPasswordText() const
{
    return lockPassword().clearText();
}
