#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cmath>

// Window and control sizes are designed in twips (1/1440 inch); this turns
// them into pixels through the primary screen's logical DPI.
namespace Twips {

inline double dpi()
{
    if (auto* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchX();
    return 96.0;
}

inline int px(int twips)
{
    // Rounded half away from zero, so a move by -n twips mirrors one by +n.
    return int(std::lround(twips * dpi() / 1440.0));
}

inline QRect rect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace Twips
