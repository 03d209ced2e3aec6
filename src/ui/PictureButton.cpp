/*
 * A button that paints its up or down picture stretched to its whole rect, adds the style's focus
 * frame while focused, and treats Enter like Space.
 */
#include "ui/PictureButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

PictureButton::PictureButton(const QPixmap& up, const QPixmap& down, QWidget* parent)
    : QAbstractButton(parent), m_up(up), m_down(down)
{
    // Tab focus only, so a mouse click does not take the keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

QSize PictureButton::sizeHint() const
{
    // The size is in device-independent pixels, so a high-DPI picture does not double the button.
    return m_up.deviceIndependentSize().toSize();
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(rect(), isDown() ? m_down : m_up);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void PictureButton::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the button as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
