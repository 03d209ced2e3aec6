#pragma once

#include <QWidget>

class LiveSettings;
class LockVerifier;
class QLabel;
class QLineEdit;
class QTimer;
class X11LockWatch;

// The lock window: one grey, frameless, topmost window over every screen with
// a password box. It ends (and destroys itself) at the first key press made
// while the box holds the lock password (against a saved hash: as soon as the
// check of that text, made on a worker, matches; keys keep going into the box
// meanwhile, and only the newest text waits for a check). On X11 it takes the keyboard and
// pointer grabs, so no key or click reaches another window while it is up,
// and an X connection of its own keeps it on top, mapped and alive whatever
// other clients do to it. What it cannot hold it says on screen.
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
    // The controls, drawn at the top left of the window.
    QWidget* panel() const { return m_panel; }
    // Checks a saved password hash off the user-interface thread.
    LockVerifier* verifier() const { return m_verifier; }

    // X11: whether the keyboard and the pointer grab are both held now.
    bool inputHeld() const { return m_keyboardHeld && m_pointerHeld; }
    // X11: how often the X window was made anew after another client
    // destroyed it.
    int rebuilds() const { return m_rebuilds; }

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
    void watchWindow();
    void rebuildWindow();
    void updateNotice();
    void unlock();
    static bool isCharacterKey(const QKeyEvent* event);

    const LiveSettings& m_settings;
    QWidget* m_panel = nullptr; // holds the controls, at the primary screen's top left
    QLineEdit* m_passwd = nullptr;
    QLabel* m_notice = nullptr; // says what the lock cannot hold
    QTimer* m_keepUp = nullptr;
    X11LockWatch* m_watch = nullptr;
    LockVerifier* m_verifier = nullptr;
    bool m_x11 = false;
    bool m_unlocking = false;
    bool m_keyboardHeld = false;
    bool m_pointerHeld = false;
    int m_rebuilds = 0;
};
