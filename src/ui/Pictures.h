#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The main window's drawn pictures.
namespace Pictures {
QIcon appIcon();
QPixmap titleBar(const QSize& size);
QPixmap banner(const QSize& size);
QPixmap minimiseButton(const QSize& size, bool pressed);
QPixmap closeButton(const QSize& size, bool pressed);
} // namespace Pictures
