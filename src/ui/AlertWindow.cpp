/*
 * Base for the alert windows: the constructor makes a frameless, topmost tool dialog that deletes
 * itself on close, and subclasses place labels and buttons in twips with addLabel and addButton.
 * fitNote and keepAfter then adjust for a font wider than Tahoma. Each button's steps run through
 * answer(), which sets m_answered first, runs the steps, and closes only if the window still
 * exists. closeEvent refuses any close while an answer runs unless answer() set m_closing. done()
 * and closeEvent() both go through releaseOnce, so the release callback fires at most once
 * whichever path ends the window.
 */
#include "ui/AlertWindow.h"
#include "ui/Fonts.h"

#include "ui/Twips.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <utility>

AlertWindow::AlertWindow(QWidget* owner, const QString& objectName, std::function<void()> release)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_release(std::move(release))
{
    setObjectName(objectName);
    // A close deletes the window later, so no one may keep a raw pointer to it past close().
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFont(tahoma(8.25, false));
    setFixedSize(Twips::px(10380), Twips::px(5670));
    setAutoFillBackground(true);
    // Together with showAlert, this makes show() leave the keyboard with the window the user is
    // typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A thin dialog frame, since the window has no system border.
    setStyleSheet(QStringLiteral("AlertWindow, QDialog#%1 { border: 2px outset #c0c0c0; }").arg(objectName));
}

// The release runs when the window closes, never from here: by the time a
// deferred delete runs, a newer alert may be on screen.
AlertWindow::~AlertWindow() = default;

void AlertWindow::showAlert()
{
    // Centred on the primary screen's usable area; with no primary screen the window keeps its
    // current position.
    if (auto* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Focus is set before show(), so it takes effect once the user activates the window.
    if (m_initialAnswer)
        m_initialAnswer->setFocus(Qt::OtherFocusReason);
    show();
    raise();
}

void AlertWindow::moveByTwips(QWidget* widget, int dyTwips)
{
    widget->move(widget->x(), widget->y() + Twips::px(dyTwips));
}

QLabel* AlertWindow::addLabel(const QString& name, const QString& text, LabelStyle style, int left, int top,
                              int width, int height)
{
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    switch (style) {
    case Title:
        label->setFont(tahoma(14.25, true));
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        break;
    case Heading:
        label->setFont(tahoma(6.75, true));
        break;
    case Text:
        label->setFont(tahoma(6.75, false));
        break;
    case Value:
        label->setFont(tahoma(6.75, true));
        break;
    case Notice:
        label->setFont(tahoma(6.75, false));
        label->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
        break;
    case Note:
        label->setFont(tahoma(6.75, false));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        break;
    }
    // Only with both width and height does the label become a wrapped box of fixed geometry, and
    // AlignTop is added so wrapped text starts at the top.
    if (width > 0 && height > 0) {
        label->setWordWrap(true);
        label->setAlignment(label->alignment() | Qt::AlignTop);
        label->setGeometry(Twips::rect(left, top, width, height));
    } else {
        // Otherwise the size comes from the text; a width without a height keeps that natural
        // height but fixes the width.
        label->adjustSize();
        QRect r(Twips::px(left), Twips::px(top), label->width(), label->height());
        if (width > 0) // a fixed width (centred notes), natural height
            r.setWidth(Twips::px(width));
        label->setGeometry(r);
    }
    return label;
}

QPushButton* AlertWindow::addButton(const QString& name, const QString& text, int left, int top, int width,
                                    int height)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setFont(tahoma(8.25, true));
    // No button becomes the dialog's default, so Enter reaches keyPressEvent instead of QDialog's
    // default-button handling.
    button->setAutoDefault(false);
    button->setGeometry(Twips::rect(left, top, width, height));
    return button;
}

void AlertWindow::setValue(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->adjustSize();
}

QLabel* AlertWindow::fitNote(QLabel* note)
{
    const int needed = note->sizeHint().width();
    if (needed <= note->width())
        return note;
    QRect r = note->geometry();
    // The note grows equally on both sides; for width 100 and needed 111, each side moves by (11 +
    // 1) / 2 = 6, giving 112 pixels.
    r.adjust(-(needed - r.width() + 1) / 2, 0, (needed - r.width() + 1) / 2, 0);
    const int limit = note->parentWidget()->width() - 2;
    // moveRight keeps the width and shifts the note left so it stays 2 pixels inside the parent's
    // right edge.
    if (r.right() > limit)
        r.moveRight(limit);
    note->setGeometry(r);
    return note;
}

void AlertWindow::keepAfter(QLabel* value, const QLabel* caption)
{
    // The value only ever moves right, to 2 pixels after the caption's text; it is never pulled
    // left.
    const int left = caption->x() + caption->sizeHint().width() + 2;
    if (value->x() < left)
        value->move(left, value->y());
}

void AlertWindow::answer(const std::function<void()>& steps)
{
    if (m_answered)
        return;
    // This is set before the steps run, so a click, Escape or close that the steps let through
    // finds the window already answered.
    m_answered = true;
    // The steps may destroy the window; the guard then stops any further use of its members.
    const QPointer<AlertWindow> self(this);
    steps();
    if (!self)
        return;
    // Lets closeEvent accept this one close.
    m_closing = true;
    close();
}

void AlertWindow::reject()
{
    // Escape closes nothing by itself; it only calls the hook, and it is ignored once an answer
    // has begun.
    if (!m_answered)
        escapePressed();
}

void AlertWindow::done(int result)
{
    // Release comes before QDialog::done, so ending through done also gives the callback back.
    releaseOnce();
    QDialog::done(result);
}

void AlertWindow::closeEvent(QCloseEvent* event)
{
    // Not QDialog's handler: that would route a close through reject().
    // While an answer is running the window stays until the answer closes it.
    if (m_answered && !m_closing) {
        // A close from elsewhere during an answer is refused, so the steps finish before the
        // window goes.
        event->ignore();
        return;
    }
    releaseOnce();
    event->accept();
}

void AlertWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused answer, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // This applies only to a focused push button inside this window. A disabled or
        // auto-repeated Enter is still consumed, so it never falls through to QDialog.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && isAncestorOf(button)) {
            if (!event->isAutoRepeat() && button->isEnabled())
                button->animateClick();
            return;
        }
    }
    // Other keys go to QDialog, which turns Escape into reject().
    QDialog::keyPressEvent(event);
}

void AlertWindow::releaseOnce()
{
    // The callback is emptied before it runs, so a second path (done, then closeEvent), or a close
    // during the release itself, finds nothing to call.
    if (auto release = std::exchange(m_release, nullptr))
        release();
}
