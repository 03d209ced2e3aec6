#include "lock/frmLockSystem.h"
#include "ui/Accessible.h"
#include "ui/Fonts.h"

#include "guard/LiveSettings.h"
#include "lock/LockVerifier.h"
#include "lock/X11LockWatch.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// Window colour of the lock: light grey.
const QColor kLockGrey(0xE0, 0xE0, 0xE0);

// How often the grabs are taken again: soon while one is missing, now and
// then while both are held (a grab can end without notice, e.g. when a popup
// of this program takes and drops it). Without its own X connection the
// window is also raised at this rate.
constexpr int kRetryMs = 250;
constexpr int kRefreshMs = 1000;
constexpr int kUnwatchedMs = 100;

// The small padlock shown beside the password box.
QPixmap padlock(const QSize& size)
{
    const qreal ratio = 4.0; // drawn large, shown scaled for smooth edges
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixmap.width() / 15.0, pixmap.height() / 16.0);
    QPen shackle(QColor(0x50, 0x50, 0x50), 1.8);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(4.0, 8.0);
    arc.lineTo(4.0, 5.0);
    arc.arcTo(QRectF(4.0, 1.2, 7.0, 7.0), 180.0, -180.0);
    arc.lineTo(11.0, 8.0);
    p.drawPath(arc);
    QLinearGradient body(0, 7, 0, 15.5);
    body.setColorAt(0.0, QColor(0xF2, 0xC9, 0x4C));
    body.setColorAt(1.0, QColor(0xC0, 0x8A, 0x1A));
    p.setPen(QPen(QColor(0x7A, 0x55, 0x10), 0.8));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.8, 7.5, 11.4, 7.8), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4A, 0x34, 0x08));
    p.drawEllipse(QPointF(7.5, 10.6), 1.2, 1.2);
    p.drawRect(QRectF(7.0, 11.0, 1.0, 2.4));
    p.end();
    return pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

frmLockSystem::frmLockSystem(const LiveSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("frmLockSystem"));
    setWindowTitle(QStringLiteral("System Locked by Tarvolt"));
    setAccessibleWindowRole(this);
    setAttribute(Qt::WA_DeleteOnClose);
    m_x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // No border, above everything, no taskbar entry. On X11 the window
    // manager is bypassed so panels and docks end up underneath as well.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (m_x11)
        flags |= Qt::X11BypassWindowManagerHint;
    setWindowFlags(flags);
    setFont(tahoma(8.25));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kLockGrey);
    setPalette(pal);
    resize(Twips::px(15360), Twips::px(11520));

    buildControls();

    m_verifier = new LockVerifier(this);
    connect(m_verifier, &LockVerifier::matched, this, [this] {
        if (!m_unlocking)
            unlock();
    });

    m_keepUp = new QTimer(this);
    m_keepUp->setInterval(kRetryMs);
    connect(m_keepUp, &QTimer::timeout, this, [this] {
        if (m_unlocking || !m_x11)
            return;
        // The watch connection raises the window as soon as it is covered;
        // without it the timer does.
        if (!m_watch || !m_watch->isConnected())
            raise();
        if (!isActiveWindow())
            activateWindow();
        holdInput();
    });

    auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::virtualGeometryChanged, this, &frmLockSystem::coverScreens);
        connect(screen, &QScreen::geometryChanged, this, &frmLockSystem::coverScreens);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        coverScreens();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this,
            [this] { QTimer::singleShot(0, this, [this] { coverScreens(); }); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &frmLockSystem::coverScreens);
}

frmLockSystem::~frmLockSystem()
{
    releaseInput();
}

void frmLockSystem::buildControls()
{
    using Twips::rect;

    // The controls sit in the upper left part of the primary screen.
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("LockPanel"));
    m_panel->setGeometry(rect(0, 0, 5610, 3000));

    auto* title = new QLabel(QStringLiteral("System Locked by Tarvolt"), m_panel);
    title->setObjectName(QStringLiteral("Label2"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(tahoma(8.25, true));
    title->setGeometry(rect(360, 330, 4875, 195));

    auto* frame = new QGroupBox(QStringLiteral("Enter Password"), m_panel);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(rect(360, 615, 4890, 975));

    auto* image = new QLabel(frame);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(rect(270, 405, 225, 240));
    image->setPixmap(padlock(image->size()));

    m_passwd = new QLineEdit(frame);
    m_passwd->setObjectName(QStringLiteral("txtPasswd"));
    m_passwd->setEchoMode(QLineEdit::Password);
    m_passwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    m_passwd->setAlignment(Qt::AlignCenter);
    m_passwd->setFont(tahoma(12.75));
    m_passwd->setContextMenuPolicy(Qt::NoContextMenu);
    m_passwd->setGeometry(rect(885, 390, 3705, 300));
    m_passwd->setMinimumHeight(m_passwd->sizeHint().height());
    m_passwd->resize(m_passwd->width(), std::max(m_passwd->height(), m_passwd->minimumHeight()));

    auto* hint = new QLabel(QStringLiteral("Type the correct Password then press [Enter]"), m_panel);
    hint->setObjectName(QStringLiteral("Label1"));
    hint->setTextFormat(Qt::PlainText);
    hint->move(Twips::px(1005), Twips::px(1665));
    hint->adjustSize();

    m_notice = new QLabel(m_panel);
    m_notice->setObjectName(QStringLiteral("lblNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(tahoma(8.25, true));
    QPalette warn = m_notice->palette();
    warn.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
    m_notice->setPalette(warn);
    m_notice->setGeometry(rect(360, 1950, 4890, 900));
    m_notice->hide();
}

void frmLockSystem::showLock()
{
    coverScreens();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        showFullScreen();
    else
        show();
    raise();
    activateWindow();
    m_passwd->setFocus(Qt::ActiveWindowFocusReason);
    // Every key of the program goes to the password box while locked.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    if (m_x11) {
        if (!m_watch) {
            m_watch = new X11LockWatch(this);
            connect(m_watch, &X11LockWatch::windowLost, this, &frmLockSystem::rebuildWindow);
            connect(m_watch, &X11LockWatch::windowMapped, this, &frmLockSystem::holdInput);
            connect(m_watch, &X11LockWatch::connectionLost, this, &frmLockSystem::holdInput);
            connect(m_watch, &X11LockWatch::pointerGrabAnswered, this, [this] {
                m_pointerHeld = m_watch->pointerHeld();
                updateNotice();
            });
        }
        watchWindow();
        m_keepUp->start();
    }
    holdInput();
}

void frmLockSystem::watchWindow()
{
    if (m_watch && !m_unlocking)
        m_watch->setWindow(quint32(winId()));
}

void frmLockSystem::rebuildWindow()
{
    if (m_unlocking)
        return;
    // Another client destroyed the X window under Qt: drop Qt's side of it
    // and show a new one. The widgets, and the text typed so far, stay.
    ++m_rebuilds;
    if (QWindow* window = windowHandle())
        window->destroy();
    // The widget went invisible with its window but still counts as shown;
    // hiding it first lets show() make the new window.
    hide();
    coverScreens();
    show();
    raise();
    activateWindow();
    m_passwd->setFocus(Qt::ActiveWindowFocusReason);
    watchWindow();
    holdInput();
}

void frmLockSystem::coverScreens()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect area = primary->virtualGeometry();
    setGeometry(area);
    m_panel->move(primary->geometry().topLeft() - area.topLeft());
}

void frmLockSystem::holdInput()
{
    if (!m_x11 || m_unlocking)
        return;
    // A grab fails while another client holds one; it is tried again soon.
    QWindow* window = windowHandle();
    const bool shown = window && window->handle() && isVisible();
    m_keyboardHeld = shown && window->setKeyboardGrabEnabled(true);
    const bool watched = m_watch && m_watch->isConnected();
    if (watched) {
        // Qt's pointer grab reports success even when another client holds
        // the pointer; the watch connection's grab gives the true answer.
        if (shown)
            m_watch->grabPointer();
        m_pointerHeld = m_watch->pointerHeld();
    } else {
        m_pointerHeld = shown && window->setMouseGrabEnabled(true);
    }
    updateNotice();
}

void frmLockSystem::updateNotice()
{
    const bool watched = m_watch && m_watch->isConnected();
    // Until the server answers the pointer grab it is not counted as lost.
    const bool pointerLost = watched ? m_watch->pointerRefused() : !m_pointerHeld;
    QStringList lines;
    if (m_x11 && !watched)
        lines.append(QStringLiteral("Warning: Tarvolt cannot watch the other windows on this display, so "
                                    "another window may cover this lock for a moment."));
    if (m_x11 && (!m_keyboardHeld || pointerLost)) {
        const QString what = !m_keyboardHeld && pointerLost ? QStringLiteral("keyboard and mouse")
                             : !m_keyboardHeld              ? QStringLiteral("keyboard")
                                                            : QStringLiteral("mouse");
        lines.append(QStringLiteral("Warning: another program holds the ") % what %
                     QStringLiteral(", so input may reach it. Tarvolt keeps trying to take it back."));
    }
    const QString text = lines.join(QLatin1Char('\n'));
    if (m_notice->text() != text)
        m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
    if (m_keepUp)
        m_keepUp->setInterval(!watched ? kUnwatchedMs : inputHeld() ? kRefreshMs : kRetryMs);
}

void frmLockSystem::releaseInput()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_keepUp)
        m_keepUp->stop();
    if (m_watch)
        m_watch->setWindow(0);
    if (!m_x11)
        return;
    if (QWindow* window = windowHandle()) {
        window->setKeyboardGrabEnabled(false);
        window->setMouseGrabEnabled(false);
    }
}

bool frmLockSystem::isCharacterKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
        return true;
    default:
        return !event->text().isEmpty();
    }
}

bool frmLockSystem::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Installed on the application while the lock is up, so it sees the
    // password box's events as well as every other object's.
    if (watched == m_passwd) {
        if (type == QEvent::KeyPress && !m_unlocking) {
            // The check uses the box's text from before this key. A saved
            // hash is checked on a worker; the key goes into the box meanwhile.
            const auto* key = static_cast<QKeyEvent*>(event);
            if (isCharacterKey(key)) {
                const QString hash = m_settings.lockPasswordHash();
                if (!hash.isEmpty()) {
                    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
                    m_verifier->offer(hash, m_passwd->text(), enter);
                } else if (m_settings.verifyLockPassword(m_passwd->text())) {
                    unlock();
                    return true;
                }
            }
        }
        return false;
    }
    if (m_unlocking)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // No shortcut of any window fires while locked: every key is typing.
        event->accept();
        return true;
    }
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWindowType()) {
        // Keys reach the program through its windows, whichever of them has
        // the focus and whatever modal box is up: all go to the password box.
        QCoreApplication::sendEvent(m_passwd, event);
        return true;
    }
    return false;
}

void frmLockSystem::unlock()
{
    m_unlocking = true;
    releaseInput();
    Q_EMIT unlocked();
    close();
}

void frmLockSystem::closeEvent(QCloseEvent* event)
{
    // Only the password ends the lock.
    if (m_unlocking)
        event->accept();
    else
        event->ignore();
}

void frmLockSystem::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_passwd->setFocus(Qt::ActiveWindowFocusReason);
    QWidget::changeEvent(event);
}

void frmLockSystem::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_passwd->setFocus(Qt::ActiveWindowFocusReason);
}
