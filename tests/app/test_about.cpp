/*
 * Qt Test cases for the About window (frmStartup). They check its window flags, its fixed centred
 * size, the title and build labels, the three buttons and their effect, and its deletion on close.
 * The window is given an opener callback, so button clicks are only recorded in a list of URLs.
 * The second case drives the window the way the main window shows it: through a QPointer that is
 * reused while the window lives and turns null once the window deletes itself.
 */
#include "app/frmStartup.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

// Counts visible top-level widgets carrying the About window's object name, to prove that only one
// is on screen.
QList<QWidget*> aboutWindows()
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("frmStartup") && w->isVisible())
            found.append(w);
    }
    return found;
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void window()
    {
        QWidget owner;
        QList<QUrl> opened;
        // The QPointer turns null when the window deletes itself on close, which the last check
        // waits for.
        QPointer<frmStartup> about =
            new frmStartup(&owner, [&opened](const QUrl& url) { opened.append(url); });
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about.data()));

        QVERIFY(about->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!about->isModal());
        const Qt::WindowFlags flags = about->windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::Tool)); // no taskbar entry
        QCOMPARE(about->size(), QSize(Twips::px(5910), Twips::px(3210)));
        // Equal minimum and maximum sizes leave the window with no room to be resized.
        QCOMPARE(about->minimumSize(), about->maximumSize());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // A tolerance of 1 px allows for rounding when a size is halved to centre it.
        QVERIFY(qAbs(about->geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(about->geometry().center().y() - area.center().y()) <= 1);

        auto* title = about->findChild<QLabel*>(QStringLiteral("lblTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Tarvolt") + QChar(0x2122));
        QVERIFY(title->font().bold());
        QCOMPARE(title->palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::white));
        auto* build = about->findChild<QLabel*>(QStringLiteral("lblBuild"));
        QVERIFY(build);
        QCOMPARE(build->text(), QStringLiteral("Version/Build: 1.562.WIN95/98/2000/NT/ME"));
        QVERIFY(!build->font().bold());

        auto button = [&about](const QString& caption) {
            for (QPushButton* b : about->findChildren<QPushButton*>()) {
                if (b->text() == caption)
                    return b;
            }
            return static_cast<QPushButton*>(nullptr);
        };
        QPushButton* homepage = button(QStringLiteral("&Goto Homepage"));
        QPushButton* update = button(QStringLiteral("&Update Via Web"));
        QPushButton* close = button(QStringLiteral("&Close"));
        QVERIFY(homepage && update && close);

        homepage->click();
        // The homepage click records exactly one URL and leaves the build label normal; only the
        // update click makes it bold.
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://www.corvane.com/TARVOLT/tarvolt.htm"))});
        QVERIFY(!build->font().bold());
        update->click();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.last(), QUrl(QStringLiteral("http://www.corvane.com/TARVOLT/updateviaweb.htm")));
        QVERIFY(build->font().bold());
        QCOMPARE(build->text(), QStringLiteral("Version/Build: 1.562.WIN95/98/2000/NT/ME"));

        close->click();
        // Deletion on close goes through the event loop, so the check retries until the pointer is
        // null.
        QTRY_VERIFY(about.isNull());
    }

    // Opened the way the main window does it: one window, however often.
    void oneWindowAndFreshStart()
    {
        QWidget owner;
        QPointer<frmStartup> about;
        auto showAbout = [&] {
            // A new window is made only once the old one is gone; otherwise the same one is shown
            // and raised again.
            if (!about)
                about = new frmStartup(&owner, [](const QUrl&) {});
            about->show();
            about->raise();
            about->activateWindow();
        };
        showAbout();
        frmStartup* first = about.data();
        showAbout();
        QCOMPARE(about.data(), first);
        QCOMPARE(aboutWindows().size(), 1);

        // Bold after the update click, normal again in the next window.
        about->updateViaWeb();
        QVERIFY(about->findChild<QLabel*>(QStringLiteral("lblBuild"))->font().bold());
        about->close();
        QTRY_VERIFY(about.isNull());
        showAbout();
        QVERIFY(!about->findChild<QLabel*>(QStringLiteral("lblBuild"))->font().bold());
        QCOMPARE(aboutWindows().size(), 1);
        about->close();
        QTRY_VERIFY(about.isNull());
    }
};

QTEST_MAIN(TestAbout)
#include "test_about.moc"
