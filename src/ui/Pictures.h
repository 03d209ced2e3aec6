#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The main window's drawn pictures.
namespace Pictures {
// One of the program's icons by name ("netguard", "tarvolt", ...), drawn
// from PNG files rendered at fixed sizes, each read when first needed.
QIcon icon(const QString& name);
QIcon appIcon();
QPixmap titleBar(const QSize& size);
QPixmap banner(const QSize& size);
QPixmap minimiseButton(const QSize& size, bool pressed);
QPixmap closeButton(const QSize& size, bool pressed);
} // namespace Pictures
