#include "app/frmMain.h"
#include "ui/Fonts.h"

#include "app/frmStartup.h"
#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/WatchSwitches.h"
#include "lock/LogindLink.h"
#include "lock/SystemLock.h"
#include "log/Alarm.h"
#include "log/EventLog.h"
#include "log/EventLogView.h"
#include "netguard/NetGuard.h"
#include "netguard/NetGuardWindows.h"
#include "process/ProcFsProcessTable.h"
#include "process/ProcessTable.h"
#include "registry/cRegistry.h"
#include "settings/OptionsView.h"
#include "systemguard/SystemGuard.h"
#include "systemguard/SystemGuardWindows.h"
#include "ui/Accessible.h"
#include "ui/MessageBox.h"
#include "ui/PictureButton.h"
#include "ui/Pictures.h"
#include "ui/Twips.h"
#include "virusguard/VirusGuard.h"
#include "virusguard/VirusGuardWindows.h"
#include "whois/IspLookupView.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

frmMain::frmMain(const Options& options, QWidget* parent)
    : QWidget(parent), m_registryPath(options.registryPath), m_trayAvailable(options.trayAvailable),
      m_exitHook([] { QCoreApplication::exit(0); })
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tarvolt"));
    setAccessibleWindowRole(this); // before anything asks for its accessible interface
    setAccessibleName(QStringLiteral("Tarvolt"));
    setWindowIcon(Pictures::appIcon());
    // Frameless and fixed; no taskbar entry while the tray can bring it back.
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    flags |= m_trayAvailable ? Qt::Tool : Qt::Window;
    setWindowFlags(flags);
    setFont(tahoma(8.25));
    setFixedSize(Twips::px(kWidth), Twips::px(kDesignHeight));

    m_log = std::make_unique<EventLog>(options.logDirectory);
    m_alert = std::make_unique<AlertGate>();
    m_registry = std::make_unique<cRegistry>(options.registryPath);

    buildTitleBar();
    buildToolbar();

    // The Options view holds the live settings; everything else reads them.
    m_options = new OptionsView(*m_registry, *m_log, this);
    m_alarm = new Alarm(*m_options, this);
    auto* journal = new JournalSender(*m_options, options.journalSocket, this);
    m_log->setRowHook([journal = QPointer<JournalSender>(journal)](int number, const QString& category,
                                                                   const QString& text,
                                                                   const EventFields& fields) {
        if (journal)
            journal->send(number, category, text, fields);
    });
    m_processTable = std::make_unique<ProcFsProcessTable>();
    m_processes = std::make_unique<ProcessControl>(*m_processTable);
    m_context = std::make_unique<GuardContext>(
        GuardContext{*m_log, *m_alert, *m_options, *m_registry, options.registryPath, *m_processes});
    m_netGuardWindows = std::make_unique<NetGuardWindows>(*m_alarm, this);
    m_systemGuardWindows = std::make_unique<SystemGuardWindows>(*m_alarm, this);
    m_virusGuardWindows = std::make_unique<VirusGuardWindows>(*m_alarm, this);
    m_netGuard = new NetGuard(*m_context, *m_netGuardWindows, this);
    m_systemGuard = new SystemGuard(*m_context, *m_systemGuardWindows, options.systemGuardPlaces, this);
    m_virusGuard = new VirusGuard(*m_context, *m_virusGuardWindows, options.autoStartPlaces, this);
    m_lock = new SystemLock(*m_options, this);
    m_logind = new LogindLink(*m_lock, *m_options, this);
    // The switch acts as it is ticked, saved or not, like every live setting.
    if (auto* beforeSleep = m_options->findChild<QCheckBox*>(QStringLiteral("chkLockBeforeSleep"))) {
        connect(beforeSleep, &QCheckBox::toggled, this, [this](bool on) {
            if (m_loaded)
                m_logind->setActive(on);
        });
    }

    OptionsView::Hooks hooks;
    hooks.netGuardRunning = [this] { return m_buttons[TbNetGuard]->isChecked(); };
    hooks.stopNetGuard = [this](bool quiet) { m_netGuard->StopNetGuard(quiet); };
    hooks.startNetGuard = [this](bool quiet) { m_netGuard->StartNetGuard(quiet); };
    hooks.loadIgnoreList = [this] { m_netGuard->LoadIgnoreList(); };
    hooks.clearIgnoreList = [this] {
        m_netGuard->ClearIgnoreList();
        QCoreApplication::processEvents();
        MessageBox::show(this, MessageBox::NoIcon, QStringLiteral("Tarvolt"),
                         QStringLiteral("The previously Ignored IP addresses have been cleared from memory."),
                         MessageBox::OkOnly);
        m_log->LogEvent(QStringLiteral("Net-Guard"),
                        QStringLiteral("All Ignored IP addresses have been cleared."));
    };
    hooks.returnToLogView = [this] {
        setToolbarPressed(TbOptions, false);
        showView(m_loggingFrame);
    };
    m_options->setHooks(std::move(hooks));

    buildViews();

    m_tray = new QSystemTrayIcon(Pictures::appIcon(), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon"));
    m_tray->setToolTip(QStringLiteral("Tarvolt"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            trayMessage(TrayLeftButtonUp);
        else if (reason == QSystemTrayIcon::Context)
            trayMessage(TrayRightButtonUp);
    });
}

frmMain::~frmMain()
{
    shutDown();
    m_titleBar->removeEventFilter(this);
    for (QToolButton* button : std::as_const(m_toolButtons))
        button->removeEventFilter(this);
    // Every child uses the services the members hold, so the children go
    // before the members: our other windows (alerts, About) first, since
    // they use the guards, then the rest, the last made first.
    const QList<QWidget*> windows = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : windows) {
        if (w->isWindow())
            delete w;
    }
    while (!children().isEmpty())
        delete children().constLast();
}

void frmMain::shutDown()
{
    // No row and no alert from here on, whatever handler is still running
    // further up the stack when the event loop lets it go on.
    m_alert->shutDown();
    m_log->shutDown();
    m_netGuardWindows->closeAll();
    m_systemGuardWindows->closeAll();
    m_virusGuardWindows->closeAll();
    if (m_about)
        m_about->hide();
}

void frmMain::buildTitleBar()
{
    m_titleBar = new QLabel(this);
    m_titleBar->setObjectName(QStringLiteral("fTitleBar"));
    m_titleBar->setGeometry(Twips::rect(0, 0, 11265, 315));
    m_titleBar->setPixmap(Pictures::titleBar(m_titleBar->size()));
    m_titleBar->installEventFilter(this);

    auto picture = [this](const char* name, const QPixmap& pixmap, const QRect& r) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setPixmap(pixmap);
        label->setScaledContents(true);
        label->setGeometry(r);
        return label;
    };
    const QRect minRect = Twips::rect(10770, 90, 165, 150);
    const QRect closeRect = Twips::rect(11010, 90, 165, 150);
    m_minimiseOn = picture("TB_Minimise_on", Pictures::minimiseButton(minRect.size(), true), minRect);
    m_minimiseOff = picture("TB_Minimise_off", Pictures::minimiseButton(minRect.size(), false), minRect);
    m_closeOn = picture("TB_Close_on", Pictures::closeButton(closeRect.size(), true), closeRect);
    m_closeOff = picture("TB_Close_off", Pictures::closeButton(closeRect.size(), false), closeRect);
    for (QLabel* hidden : {m_minimiseOn, m_minimiseOff, m_closeOn, m_closeOff})
        hidden->hide();
    auto button = [this](const char* name, const QLabel* up, const QLabel* down, const QRect& r,
                         const QString& tip) {
        auto* b = new PictureButton(up->pixmap(), down->pixmap(), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(r);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        return b;
    };
    m_minimise =
        button("TB_Minimise", m_minimiseOff, m_minimiseOn, minRect, QStringLiteral("Minimise Tarvolt"));
    m_close = button("TB_Close", m_closeOff, m_closeOn, closeRect, QStringLiteral("Unload Tarvolt"));
    connect(m_minimise, &QAbstractButton::clicked, this, &frmMain::minimiseToTray);
    connect(m_close, &QAbstractButton::clicked, this, &frmMain::unload);
}

void frmMain::buildToolbar()
{
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("frmToolbar"));
    // Taller than the design's 780 twips, so captions in the desktop's font fit.
    m_toolbar->setGeometry(Twips::rect(0, 390, 11265, 870));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(Twips::px(375), Twips::px(375)));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setFont(tahoma(8.25));
    // The style draws no focus frame on flat tool buttons; the keyboard's place must show.
    m_toolbar->setStyleSheet(
        QStringLiteral("QToolButton:focus { border: 1px dotted palette(highlight); border-radius: 2px; }"));

    struct ButtonDef
    {
        const char* name;
        const char* caption;
        bool check;
        const char* icon;
    };
    const ButtonDef defs[11] = {
        {},
        {"tbNetGuard", "&Net-Guard", true, "netguard"},
        {"tbSystemGuard", "&System-Guard", true, "systemguard"},
        {"tbVirusGuard", "&Virus-Guard", true, "virusguard"},
        {"tbSystemLock", "System-&Lock", false, "lock"},
        {nullptr, nullptr, false, nullptr},
        {"tbISPLookup", "ISP-Lookup", true, "isplookup"},
        {nullptr, nullptr, false, nullptr},
        {"tbOptions", "&Options", true, "options"},
        {"tbAbout", "&About", false, "about"},
        {"tbUnload", "&Unload", false, "unload"},
    };
    for (int i = 1; i <= 10; ++i) {
        if (!defs[i].name) {
            m_buttons[i] = m_toolbar->addSeparator();
            m_buttons[i]->setObjectName(QStringLiteral("tbSeparator%1").arg(i));
            continue;
        }
        QAction* action = m_toolbar->addAction(Pictures::icon(QString::fromLatin1(defs[i].icon)),
                                               QString::fromLatin1(defs[i].caption));
        action->setObjectName(QString::fromLatin1(defs[i].name));
        action->setCheckable(defs[i].check);
        // An explicit icon text keeps the '&': the button's Alt key.
        action->setIconText(action->text());
        m_buttons[i] = action;
        // A pressable button's state is what runs, however it changed (click, key,
        // assistive tool, code); the others act when pressed.
        if (defs[i].check)
            connect(action, &QAction::toggled, this, [this, i](bool checked) { toolbarClicked(i, checked); });
        else
            connect(action, &QAction::triggered, this, [this, i] { toolbarClicked(i, false); });
        if (auto* button = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(action))) {
            if (defs[i].check)
                setAccessibleToggleButton(button);
            button->setFocusPolicy(Qt::TabFocus);
            button->installEventFilter(this);
            m_toolButtons.append(button);
        }
    }
}

QRect frmMain::viewPlace()
{
    return Twips::rect(0, 1275, 11280, 3705);
}

void frmMain::buildViews()
{
    const QRect place = viewPlace();
    const QPixmap banner = Pictures::banner(Twips::rect(0, 0, 420, 3705).size());

    m_loggingFrame = new QWidget(this);
    m_loggingFrame->setObjectName(QStringLiteral("LoggingFrame"));
    m_loggingFrame->setGeometry(place);
    m_banner = new QLabel(m_loggingFrame);
    m_banner->setObjectName(QStringLiteral("LogBanner"));
    m_banner->setPixmap(banner);
    m_banner->setGeometry(Twips::rect(0, 0, 420, 3705));
    m_logView = new EventLogView(*m_log, m_loggingFrame);
    m_logView->setGeometry(Twips::rect(450, 105, 10800, 3495));
    m_logView->setAccessibleName(QStringLiteral("Event Log"));
    m_logView->setTabKeyNavigation(false); // Tab leaves the list; arrows move in it

    m_options->setGeometry(place);
    m_options->hide();
}

void frmMain::buildDebugArea()
{
    m_debugArea = new QWidget(this);
    m_debugArea->setObjectName(QStringLiteral("DebugArea"));
    m_debugArea->setGeometry(Twips::rect(0, 5025, 11280, kDesignHeight - 5025));
    QWidget* sg = SystemGuardWindows::createDebugFrame(*m_systemGuard, m_debugArea);
    sg->setGeometry(Twips::rect(60, 0, 2100, 1650));
    QWidget* vg = VirusGuardWindows::createDebugFrame(*m_virusGuard, m_debugArea);
    vg->setGeometry(Twips::rect(2220, 0, 5700, 1650));
    QWidget* ng = NetGuardWindows::createDebugFrame(*m_netGuard, m_debugArea);
    ng->setGeometry(Twips::rect(7980, 0, 1800, 1650));

    auto* testReg = new QPushButton(QStringLiteral("Test Reg"), m_debugArea);
    testReg->setObjectName(QStringLiteral("Command3"));
    testReg->setGeometry(Twips::rect(9900, 150, 1260, 390));
    connect(testReg, &QPushButton::clicked, this, [this] { m_virusGuard->TestReg(); });
    auto* testAlarm = new QPushButton(QStringLiteral("Test Alarm"), m_debugArea);
    testAlarm->setObjectName(QStringLiteral("TestAlarm"));
    testAlarm->setGeometry(Twips::rect(9900, 630, 1260, 390));
    connect(testAlarm, &QPushButton::clicked, this, [this] { m_alarm->PlayAlarm(); });
    VirusGuardWindows::setDebugFrameLive(vg, true);
    m_debugArea->show();
}

bool frmMain::minimiseAtStartup() const
{
    return m_options->minimiseAtStartup();
}

void frmMain::load(const QString& commandLine)
{
    // 1. Exactly "/debug" keeps the full height and says so before the session header.
    m_debug = commandLine == QLatin1String("/debug");
    if (m_debug) {
        // Only debug mode has the area: outside it neither the keyboard nor
        // assistive tools could reach it, and it would cost start-up time.
        buildDebugArea();
        m_log->LogEvent(QStringLiteral("LOAD"), QStringLiteral("Running in Debug mode."));
    } else {
        setFixedSize(Twips::px(kWidth), Twips::px(kNormalHeight));
    }
    // 2-3.
    m_log->WriteHtmlLog(1);
    QCoreApplication::processEvents();
    // 4. A settings store that cannot be used is told at once (a row and a box).
    m_options->LoadOptions();
    m_options->reportStoreProblem();
    m_loaded = true;
    m_logind->setActive(m_options->switchOn(QString::fromLatin1(WatchSwitches::kLockBeforeSleep)));
    // 5-7.
    if (m_options->netGuardAtStartup()) {
        setToolbarPressed(TbNetGuard, true); // starts the guard
    }
    if (m_options->systemGuardAtStartup()) {
        setToolbarPressed(TbSystemGuard, true); // starts the guard
    }
    if (m_options->virusGuardAtStartup()) {
        setToolbarPressed(TbVirusGuard, true); // starts the guard
    }
    // 8.
    if (m_options->systemLockAtStartup())
        m_lock->LockSystem();
    // 9.
    if (m_trayAvailable)
        m_tray->show();
    // 10.
    makeTopmost();
    // 11.
    m_options->setBanner(m_banner->pixmap());
    // 12.
    m_log->LogEvent(QStringLiteral("LOAD"), QStringLiteral("Sucessfully Loaded!"));
}

QAction* frmMain::toolbarButton(int index) const
{
    return index >= 1 && index <= 10 ? m_buttons[index] : nullptr;
}

void frmMain::setToolbarPressed(int index, bool pressed)
{
    if (QAction* action = toolbarButton(index); action && action->isCheckable())
        action->setChecked(pressed);
}

void frmMain::toolbarClicked(int index, bool pressed)
{
    switch (index) {
    case TbNetGuard:
        pressed ? m_netGuard->StartNetGuard(false) : m_netGuard->StopNetGuard(false);
        break;
    case TbSystemGuard:
        pressed ? m_systemGuard->StartSystemGuard(false) : m_systemGuard->StopSystemGuard();
        break;
    case TbVirusGuard:
        pressed ? m_virusGuard->StartVirusGuard() : m_virusGuard->StopVirusGuard();
        break;
    case TbSystemLock:
        m_lock->LockSystem();
        break;
    case TbIspLookup:
        if (pressed) {
            setToolbarPressed(TbOptions, false);
            showView(ispLookup());
        } else {
            showView(m_loggingFrame);
        }
        break;
    case TbOptions:
        if (pressed) {
            setToolbarPressed(TbIspLookup, false);
            showView(m_options);
        } else {
            showView(m_loggingFrame);
        }
        break;
    case TbAbout:
        showAbout();
        break;
    case TbUnload:
        unload();
        break;
    default:
        break;
    }
}

IspLookupView* frmMain::ispLookup()
{
    // Made when first shown: the window starts without it.
    if (!m_ispLookup) {
        m_ispLookup = new IspLookupView(*m_log, this);
        m_ispLookup->setGeometry(viewPlace());
        m_ispLookup->setBanner(m_banner->pixmap());
        m_ispLookup->hide();
    }
    return m_ispLookup;
}

void frmMain::showView(QWidget* view)
{
    for (QWidget* w :
         {m_loggingFrame, static_cast<QWidget*>(m_ispLookup), static_cast<QWidget*>(m_options)}) {
        if (w)
            w->setVisible(w == view);
    }
}

void frmMain::showAbout()
{
    if (!m_about)
        m_about = new frmStartup(this);
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void frmMain::unload()
{
    // One question at a time, however many ways the user asks.
    if (m_asking || m_unloading)
        return;
    m_asking = true;
    const auto answer =
        MessageBox::show(this, MessageBox::Question, QStringLiteral("Tarvolt"),
                         QStringLiteral("Are you sure you want to unload Tarvolt?"), MessageBox::YesNo);
    m_asking = false;
    if (answer != MessageBox::Yes)
        return;
    m_unloading = true;
    m_tray->hide();
    shutDown();
    m_exitHook();
}

void frmMain::trayMessage(int message)
{
    m_lastTrayMessage = message;
    if (m_trayBusy)
        return;
    m_trayBusy = true;
    if (message == TrayLeftButtonUp)
        restoreFromTray();
    else if (message == TrayRightButtonUp)
        minimiseToTray();
    m_trayBusy = false;
}

void frmMain::minimiseToTray()
{
    if (m_trayAvailable) {
        hide();
        setWindowState(windowState() | Qt::WindowMinimized);
    } else {
        // Without a tray nothing could bring a hidden window back: minimise it
        // to the taskbar instead.
        showMinimized();
    }
}

void frmMain::restoreFromTray()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    makeTopmost();
}

void frmMain::makeTopmost()
{
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void frmMain::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The window has no system frame: draw a thin one of its own.
    QPainter p(this);
    p.setPen(QColor(0x08, 0x23, 0x4a));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void frmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    // The keyboard starts on the event list, where a key typed at once does
    // no harm (not on the title bar's minimise button); hiding took it away.
    if (!focusWidget() && m_logView->isVisible())
        m_logView->setFocus(Qt::OtherFocusReason);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // A close from the window manager (Alt+F4, the taskbar) asks as Unload does.
    if (m_unloading) {
        event->accept();
        return;
    }
    event->ignore();
    unload();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_titleBar && event->type() == QEvent::MouseButtonPress) {
        if (QWindow* handle = windowHandle())
            handle->startSystemMove();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* button = qobject_cast<QToolButton*>(watched);
        const qsizetype at = button ? m_toolButtons.indexOf(button) : -1;
        if (at >= 0) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const qsizetype count = m_toolButtons.size();
            switch (key->key()) {
            case Qt::Key_Left:
            case Qt::Key_Right: {
                const qsizetype step = key->key() == Qt::Key_Right ? 1 : count - 1;
                m_toolButtons.at((at + step) % count)->setFocus(Qt::TabFocusReason);
                return true;
            }
            case Qt::Key_Home:
                m_toolButtons.constFirst()->setFocus(Qt::TabFocusReason);
                return true;
            case Qt::Key_End:
                m_toolButtons.constLast()->setFocus(Qt::TabFocusReason);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (!key->isAutoRepeat())
                    button->animateClick();
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
