#pragma once

#include <QWidget>

class LiveSettings;
class QLineEdit;
class QTimer;

// The lock window: one grey, frameless, topmost window over every screen with
// a password box. It ends (and destroys itself) at the first key press made
// while the box holds the lock password. On X11 it takes the keyboard and
// pointer grabs, so no key or click reaches another window while it is up.
class frmLockSystem : public QWidget
{
    Q_OBJECT
public:
    explicit frmLockSystem(const LiveSettings& settings, QWidget* parent = nullptr);
    ~frmLockSystem() override;

    // Covers the screens, shows the window on top of everything, gives the
    // password box the focus and takes the grabs.
    void showLock();

    QLineEdit* passwordBox() const { return m_passwd; }

Q_SIGNALS:
    // The password was typed; the window is closing.
    void unlocked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void coverScreens();
    void holdInput();
    void releaseInput();
    void unlock();
    static bool isCharacterKey(const QKeyEvent* event);

    const LiveSettings& m_settings;
    QWidget* m_panel = nullptr; // holds the controls, at the primary screen's top left
    QLineEdit* m_passwd = nullptr;
    QTimer* m_keepUp = nullptr;
    bool m_x11 = false;
    bool m_unlocking = false;
};
