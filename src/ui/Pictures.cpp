/*
 * Supplies the program's pictures. icon() returns a QIcon whose engine loads
 * ":/icons/<name>-<size>.png" only when a size is first drawn and caches each result by mode and
 * size. The title bar, the vertical banner and the minimise and close button faces are painted at
 * run time from gradients, the application icon and text. The button faces share buttonFace, which
 * draws the frame and hands an inner rect to a glyph callback.
 */
#include "ui/Pictures.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>

#include <array>

namespace {

// The selection loop takes the first size at least as large as asked for and falls back to the
// last entry, so the list is expected in ascending order.
constexpr std::array kRenderedSizes{TARVOLT_ICON_SIZES};

// Draws an icon from its rendered sizes: the smallest at least as large as
// asked for, scaled down smoothly when not exact. Nothing is read until a
// size is first asked for.
class RenderedIconEngine : public QIconEngine
{
public:
    explicit RenderedIconEngine(const QString& name) : m_name(name) {}

    // A clone copies the name and the cache.
    QIconEngine* clone() const override { return new RenderedIconEngine(*this); }
    QString key() const override { return QStringLiteral("TarvoltRendered"); }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int size : kRenderedSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return QPixmap();
        // The mode sits in the high bits, with 24 bits each for width and height; Normal at 32x32
        // gives (32 << 24) | 32. State is not part of the key.
        const quint64 cacheKey = (quint64(mode) << 48) | (quint64(size.width() & 0xFFFFFF) << 24) |
                                 quint64(size.height() & 0xFFFFFF);
        const auto found = m_cache.constFind(cacheKey);
        if (found != m_cache.cend())
            return *found;
        // With sizes 16, 32 and 48, a 40x20 request uses max 40 and picks 48; a request over 48
        // uses 48, scaled to the size asked for.
        int source = kRenderedSizes.back();
        for (const int rendered : kRenderedSizes) {
            if (rendered >= qMax(size.width(), size.height())) {
                source = rendered;
                break;
            }
        }
        QImage image(QStringLiteral(":/icons/%1-%2.png").arg(m_name).arg(source), "PNG");
        // A missing resource is not cached, so it is tried again on every request.
        if (image.isNull())
            return QPixmap();
        if (image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        // Only modes other than Normal and Active (such as Disabled or Selected) go through the
        // style, using the application palette.
        if (mode != QIcon::Normal && mode != QIcon::Active) {
            QStyleOption option;
            option.palette = QApplication::palette();
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        }
        Q_UNUSED(state)
        m_cache.insert(cacheKey, pixmap);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The pixmap is requested in physical pixels and tagged with the ratio; a 16x16 rect at
        // ratio 2 asks for 32x32.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

private:
    QString m_name;
    QHash<quint64, QPixmap> m_cache;
};

} // namespace

namespace Pictures {

QIcon icon(const QString& name)
{
    return QIcon(new RenderedIconEngine(name));
}

QIcon appIcon()
{
    return icon(QStringLiteral("tarvolt"));
}

QPixmap titleBar(const QSize& size)
{
    // The pixmap is not filled, because the gradient covers all of it.
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(0x0f, 0x3a, 0x78));
    g.setColorAt(0.6, QColor(0x2a, 0x6c, 0xc0));
    g.setColorAt(1, QColor(0x7f, 0xa9, 0xdc));
    p.fillRect(pixmap.rect(), g);
    const int h = size.height();
    // The icon is a square 2 pixels shorter than the bar. The text starts after it at h + 4, in a
    // font 60% of the height with a minimum of 9 pixels (h = 20 gives 12).
    appIcon().paint(&p, QRect(3, 1, h - 2, h - 2));
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setPixelSize(qMax(9, h * 6 / 10));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(h + 4, 0, size.width() - h - 4, h), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Tarvolt \u2014 Desktop Security Monitor"));
    return pixmap;
}

QPixmap banner(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0x0f, 0x3a, 0x78));
    g.setColorAt(1, QColor(0x05, 0x16, 0x30));
    p.fillRect(pixmap.rect(), g);
    const int w = size.width();
    // The icon is a square of the banner's width less 4, at the top.
    appIcon().paint(&p, QRect(2, 4, w - 4, w - 4));
    p.save();
    // After the translate and rotate, the x axis points up from 6 pixels above the bottom, so the
    // text reads bottom to top. The rect's length of height - w - 10 keeps it below the icon.
    p.translate(w / 2.0, size.height() - 6);
    p.rotate(-90);
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    // The font is 55% of the width with a minimum of 10 pixels; a width of 40 gives 22.
    f.setPixelSize(qMax(10, w * 55 / 100));
    p.setFont(f);
    p.setPen(QColor(0xff, 0xd2, 0x3f));
    p.drawText(QRect(0, -w / 2, size.height() - w - 10, w), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("TARVOLT"));
    p.restore();
    return pixmap;
}

namespace {
QPixmap buttonFace(const QSize& size, bool pressed,
                   const std::function<void(QPainter&, const QRectF&)>& glyph)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline inside the pixmap.
    const QRectF r = QRectF(pixmap.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QColor(0x08, 0x23, 0x4a));
    p.setBrush(pressed ? QColor(0x9a, 0xb8, 0xdc) : QColor(0xe8, 0xee, 0xf6));
    p.drawRoundedRect(r, 2, 2);
    // The glyph pen is a seventh of the height, at least 1 pixel wide.
    QPen pen(QColor(0x10, 0x20, 0x40), qMax(1.0, size.height() / 7.0));
    p.setPen(pen);
    // The glyph gets the middle half of the face, shifted 1 pixel right and down while pressed.
    const QRectF inner =
        r.adjusted(r.width() * 0.25, r.height() * 0.25, -r.width() * 0.25, -r.height() * 0.25)
            .translated(pressed ? 1 : 0, pressed ? 1 : 0);
    glyph(p, inner);
    return pixmap;
}
} // namespace

QPixmap minimiseButton(const QSize& size, bool pressed)
{
    return buttonFace(size, pressed,
                      [](QPainter& p, const QRectF& r) { p.drawLine(r.bottomLeft(), r.bottomRight()); });
}

QPixmap closeButton(const QSize& size, bool pressed)
{
    return buttonFace(size, pressed, [](QPainter& p, const QRectF& r) {
        // The close glyph is two diagonals crossing the inner rect.
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    });
}

} // namespace Pictures
