#pragma once

#include <QFont>

// The program's typeface at a given size, falling back to the desktop's sans
// serif where Tahoma is not installed.
inline QFont tahoma(double points, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}
