#pragma once

#include "guard/LiveSettings.h"
#include "settings/LockPassword.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <utility>

class EventLog;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class cRegistry;

// The Options view ("OptionsFrame"). Its controls are the live settings of
// the run; the store holds them between runs.
class OptionsView : public QWidget, public LiveSettings
{
    Q_OBJECT
public:
    // What the view needs of the rest of the main window.
    struct Hooks
    {
        std::function<bool()> netGuardRunning; // toolbar button 1 pressed
        std::function<void(bool quiet)> stopNetGuard;
        std::function<void(bool quiet)> startNetGuard;
        std::function<void()> loadIgnoreList;
        std::function<void()> clearIgnoreList;
        std::function<void()> returnToLogView; // shows the log view, releases button 8
    };

    OptionsView(cRegistry& registry, EventLog& log, QWidget* parent = nullptr);
    ~OptionsView() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    void setBanner(const QPixmap& banner);

    // Copies the stored settings into the controls, then loads the ignore list.
    void LoadOptions();
    // Stores the controls in one transaction: every value or none. A store
    // that cannot be used, or a failed write, is told in a box; nothing is
    // logged and the view stays open with what the user typed.
    void saveChanges();
    void discardChanges();
    // When the settings store cannot be used: logs a row and shows a box
    // naming the file and the reason, and returns true. Called at start-up.
    bool reportStoreProblem();

    bool netGuardAtStartup() const;
    bool systemGuardAtStartup() const;
    bool virusGuardAtStartup() const;
    bool systemLockAtStartup() const;
    bool minimiseAtStartup() const;

    // LiveSettings
    bool netGuardSilent() const override;
    bool systemGuardSilent() const override;
    bool virusGuardSilent() const override;
    int netGuardResource() const override;
    bool audibleAlarmState() const override;
    QString audibleAlarmPath() const override;
    bool lockPasswordReady() const override;
    bool verifyLockPassword(const QString& typed) const override;
    bool switchOn(const QString& settingName) const override;
    QString lockPasswordHash() const override;
    QString lockPasswordText() const override;

    // The stored lock password value as last loaded or saved (a hash).
    QString savedPassword() const { return m_savedPassword; }

private:
    void setAlarmEnabled(bool enabled);
    void buildPlacesPage();
    void showPlacesPage(bool show);
    void changeAlarm();
    void setSliderFromStored(std::int32_t stored);
    void showPasswordState();
    // The check boxes of Flag settings, by stored name.
    QList<std::pair<const char*, QCheckBox*>> flagBoxes() const;
    LockPassword lockPassword() const;
    void showStoreStatus();
    QString storeFile() const;

    cRegistry& m_registry;
    EventLog& m_log;
    Hooks m_hooks;
    QString m_savedPassword;

    QLabel* m_banner;
    QCheckBox* m_netGuardAtStartup;
    QCheckBox* m_systemGuardAtStartup;
    QCheckBox* m_virusGuardAtStartup;
    QCheckBox* m_systemLockAtStartup;
    QLineEdit* m_password;
    QLineEdit* m_passwordConfirm;
    QCheckBox* m_netGuardSilent;
    QCheckBox* m_systemGuardSilent;
    QCheckBox* m_virusGuardSilent;
    QGroupBox* m_alarmGroup;
    QCheckBox* m_alarmState;
    QLineEdit* m_alarmPath;
    QPushButton* m_changeAlarm;
    QSlider* m_resource;
    QCheckBox* m_minimiseAtStartup;
    QLabel* m_storeStatus;
    // The watched-places page, shown in place of the groups above.
    QWidget* m_placesPage = nullptr;
    QPushButton* m_placesToggle = nullptr;
    QList<QWidget*> m_mainGroups;
    QHash<QString, QCheckBox*> m_switches; // by setting name
};
