#pragma once

class QWidget;

// Makes a shown top-level window's position what the display server says it
// is. Under an X11 window manager Qt can keep a stale position (0,0) for the
// native window after the manager has placed it; whatever is then centred on
// the window (a message box, the file dialog) opens away from it. Call this before
// placing anything on the window. Returns true if the position was stale.
// Does nothing where the server does not tell positions (Wayland, offscreen).
bool refreshWindowPlace(QWidget* window);
