// Build step: renders each SVG icon to PNG files at fixed sizes, so that the
// program draws its icons without loading the SVG engine at start.
// usage: tarvolt_render_icons OUTPUT_DIR SIZES FILE.svg...
//   SIZES is a comma-separated list; the output is OUTPUT_DIR/NAME-SIZE.png.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() < 4) {
        err << "usage: tarvolt_render_icons OUTPUT_DIR SIZES FILE.svg...\n";
        return 2;
    }
    const QDir out(args.at(1));
    if (!out.mkpath(QStringLiteral("."))) {
        err << "cannot create " << out.path() << "\n";
        return 1;
    }
    QList<int> sizes;
    for (const QString& size : args.at(2).split(QLatin1Char(','))) {
        bool ok = false;
        sizes.append(size.toInt(&ok));
        if (!ok || sizes.last() <= 0) {
            err << "not a size: " << size << "\n";
            return 2;
        }
    }
    for (const QString& file : args.mid(3)) {
        const QIcon icon(file);
        const QString name = QFileInfo(file).completeBaseName();
        for (const int size : sizes) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                icon.paint(&p, image.rect());
            }
            // An icon that did not draw (no SVG support here) must fail the build.
            bool drawn = false;
            for (int y = 0; y < size && !drawn; ++y) {
                for (int x = 0; x < size && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) != 0;
            }
            const QString target = out.filePath(QStringLiteral("%1-%2.png").arg(name).arg(size));
            if (!drawn || !image.save(target, "PNG")) {
                err << "cannot render " << file << " at " << size << " px to " << target << "\n";
                return 1;
            }
        }
    }
    return 0;
}
