#pragma once

#include "log/JournalSender.h"
#include "systemguard/SystemGuardPlaces.h"
#include "virusguard/AutoStartPlaces.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class Alarm;
class AlertGate;
class EventLog;
class EventLogView;
class IspLookupView;
class NetGuard;
class NetGuardWindows;
class OptionsView;
class ProcessControl;
class ProcessTable;
class QAction;
class PictureButton;
class QLabel;
class QToolButton;
class QSystemTrayIcon;
class QToolBar;
class SystemGuard;
class SystemGuardWindows;
class LogindLink;
class SystemLock;
class VirusGuard;
class VirusGuardWindows;
class cRegistry;
class frmStartup;
struct GuardContext;

// The main window: the program. It composes the title bar, the toolbar, the
// three views, the debug area and the tray icon, and hands the guards the
// services they share.
class frmMain : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString logDirectory; // where EVENTLOG.html goes
        QString registryPath; // the registry store file
        bool trayAvailable = true;
        QString journalSocket = JournalSender::systemSocketPath(); // where events go; empty: nowhere
        SystemGuardPlaces systemGuardPlaces; // beside the system directory; none unless set
        AutoStartPlaces autoStartPlaces = AutoStartPlaces::fromEnvironment(); // what Virus-Guard watches
    };

    explicit frmMain(const Options& options, QWidget* parent = nullptr);
    ~frmMain() override;

    // The stored "MinimiseAtStartup" setting, as load() found it: start as
    // the tray icon only.
    bool minimiseAtStartup() const;

    // The load steps; commandLine is the program's arguments as one string.
    void load(const QString& commandLine);

    // Toolbar click with the 1-based button index and the pressed state after it.
    void toolbarClicked(int index, bool pressed);
    // The toolbar's buttons by index, 1 to 10 (5 and 7 are separators).
    enum ToolbarButton
    {
        TbNetGuard = 1,
        TbSystemGuard = 2,
        TbVirusGuard = 3,
        TbSystemLock = 4,
        TbIspLookup = 6,
        TbOptions = 8,
        TbAbout = 9,
        TbUnload = 10,
    };
    // The tray icon's callback messages.
    enum TrayMessage
    {
        TrayLeftButtonUp = 514,
        TrayRightButtonUp = 517,
    };

    QAction* toolbarButton(int index) const;
    void setToolbarPressed(int index, bool pressed);

    // The unload question; on Yes the program ends at once: nothing further
    // is logged or shown, and the event loop ends.
    void unload();
    // What "ends at once" means (tests replace it).
    void setExitHook(std::function<void()> hook) { m_exitHook = std::move(hook); }

    // Tray icon callback: a TrayMessage.
    void trayMessage(int message);
    void minimiseToTray();
    void restoreFromTray();

    bool debugMode() const { return m_debug; }
    EventLog& eventLog() { return *m_log; }
    OptionsView& options() { return *m_options; }
    AlertGate& alertGate() { return *m_alert; }
    Alarm& alarm() { return *m_alarm; }
    NetGuard& netGuard() { return *m_netGuard; }
    SystemGuard& systemGuard() { return *m_systemGuard; }
    VirusGuard& virusGuard() { return *m_virusGuard; }
    SystemLock& systemLock() { return *m_lock; }
    LogindLink& logindLink() { return *m_logind; }
    NetGuardWindows& netGuardWindows() { return *m_netGuardWindows; }
    SystemGuardWindows& systemGuardWindows() { return *m_systemGuardWindows; }
    VirusGuardWindows& virusGuardWindows() { return *m_virusGuardWindows; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    static constexpr int kDesignHeight = 6735;
    static constexpr int kNormalHeight = 5085;
    static constexpr int kWidth = 11280;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTitleBar();
    void buildToolbar();
    void buildViews();
    void buildDebugArea();
    // Where the log, ISP-Lookup and Options views sit.
    static QRect viewPlace();
    IspLookupView* ispLookup();
    void showView(QWidget* view);
    void showAbout();
    void makeTopmost();
    // Ends all work: no further row or alert, every window of ours gone.
    void shutDown();

    // Services first: they outlive every child, which the destructor
    // removes before they go.
    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<AlertGate> m_alert;
    std::unique_ptr<cRegistry> m_registry;
    std::unique_ptr<ProcessTable> m_processTable;
    std::unique_ptr<ProcessControl> m_processes;
    std::unique_ptr<GuardContext> m_context;
    std::unique_ptr<NetGuardWindows> m_netGuardWindows;
    std::unique_ptr<SystemGuardWindows> m_systemGuardWindows;
    std::unique_ptr<VirusGuardWindows> m_virusGuardWindows;
    QString m_registryPath;
    Alarm* m_alarm = nullptr;
    OptionsView* m_options = nullptr;
    NetGuard* m_netGuard = nullptr;
    SystemGuard* m_systemGuard = nullptr;
    VirusGuard* m_virusGuard = nullptr;
    SystemLock* m_lock = nullptr;
    LogindLink* m_logind = nullptr;

    QLabel* m_titleBar = nullptr;
    PictureButton* m_minimise = nullptr;
    PictureButton* m_close = nullptr;
    QLabel* m_minimiseOn = nullptr;
    QLabel* m_minimiseOff = nullptr;
    QLabel* m_closeOn = nullptr;
    QLabel* m_closeOff = nullptr;
    QToolBar* m_toolbar = nullptr;
    QAction* m_buttons[11] = {};
    QList<QToolButton*> m_toolButtons; // the toolbar's buttons, left to right
    QWidget* m_loggingFrame = nullptr;
    QLabel* m_banner = nullptr;
    EventLogView* m_logView = nullptr;
    IspLookupView* m_ispLookup = nullptr;
    QWidget* m_debugArea = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<frmStartup> m_about;

    bool m_debug = false;
    bool m_loaded = false; // the stored settings are in the Options view
    bool m_trayAvailable = true;
    bool m_trayBusy = false;
    bool m_unloading = false; // Yes to the unload question: closing is allowed
    bool m_asking = false;    // the unload question is open
    int m_lastTrayMessage = 0;
    bool m_centred = false;
    std::function<void()> m_exitHook;
};
