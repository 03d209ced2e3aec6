#include "ui/WindowPlace.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

bool refreshWindowPlace(QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible() ||
        !window->testAttribute(Qt::WA_WState_Created))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QWindow* handle = window->windowHandle();
    if (!x11 || !x11->connection() || !handle)
        return false;
    xcb_connection_t* c = x11->connection();
    const auto id = xcb_window_t(handle->winId());
    // One round trip each to the local display: where the window's client
    // area lies on its root window, however the manager has framed it.
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr), &std::free);
    if (!geometry)
        return false;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!place)
        return false;
    const qreal ratio = handle->devicePixelRatio() > 0 ? handle->devicePixelRatio() : 1.0;
    const QPoint real = (QPointF(place->dst_x, place->dst_y) / ratio).toPoint();
    // The window is there already: moving it there only corrects Qt's
    // records, the widget's and the native window's (which places dialogs).
    bool stale = false;
    if (const QPoint delta = real - window->geometry().topLeft(); !delta.isNull()) {
        window->move(window->pos() + delta);
        stale = true;
    }
    if (handle->position() != real) {
        handle->setPosition(real);
        stale = true;
    }
    return stale;
}
