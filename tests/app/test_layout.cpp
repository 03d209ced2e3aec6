// Every window as the test machine's fonts draw it: no text cut or running
// into another control, and every control named for assistive tools.
#include "app/frmMain.h"
#include "lock/frmLockSystem.h"
#include "support/TestSupport.h"
#include "ui/AlertWindow.h"
#include "ui/MessageBox.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace {

// Names a widget in problem reports by its object name, falling back to its class name. A label
// adds its first 40 characters of text and a button adds its caption.
QString describe(const QWidget* w)
{
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return name + QStringLiteral(" \"") + label->text().left(40) + QLatin1Char('"');
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return name + QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    return name;
}

// Part of a compound control (a table's viewport, a combo box's text box).
bool insideScrollArea(const QWidget* w, const QWidget* window)
{
    // The walk stops at the window, so a window that is itself a scroll area does not make every
    // control count as a part.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
    }
    return false;
}

// The area a control's text takes, in its own coordinates; empty when it
// shows no text. Sets `fits` to whether that text fits the control.
QRect textArea(const QWidget* w, bool& fits)
{
    fits = true;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty())
            return {};
        // The label's contents rectangle is shrunk by its margin on every side.
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        // AutoText counts as rich only when Qt::mightBeRichText says so, as QLabel itself decides.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich) {
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);
            doc.setHtml(label->text());
            // Without word wrap the document keeps its natural width, so a long line shows up as
            // too wide.
            if (label->wordWrap())
                doc.setTextWidth(room.width());
            const QSize needed = doc.size().toSize();
            // The extra pixel allows for the fractional size of the document being rounded.
            fits = needed.width() <= room.width() + 1 && needed.height() <= room.height() + 1;
            // The reported area is clipped to the room plus one pixel.
            return QRect(room.topLeft(), needed).intersected(room.adjusted(0, 0, 1, 1));
        }
        int flags = int(label->alignment());
        if (label->wordWrap())
            flags |= Qt::TextWordWrap;
        // The alignment flags place the bounding rectangle inside room as the label would draw it,
        // so an overflow shows as room not containing it.
        const QRect needed = label->fontMetrics().boundingRect(room, flags, label->text());
        fits = room.contains(needed);
        return needed;
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
        const QSize hint = box->sizeHint();
        // A check box is checked for width against its size hint but for height only against one
        // line of its font.
        fits = hint.width() <= box->width() && box->fontMetrics().height() <= box->height();
        return QRect(QPoint(0, 0), hint.boundedTo(box->size()));
    }
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        QString text = button->text();
        // A lone & marks a mnemonic and is not drawn: "&Close" measures as "Close", and in "A&&B"
        // only the second & is dropped, leaving "A&B".
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        fits = button->fontMetrics().horizontalAdvance(text) + 8 <= button->width() &&
               button->fontMetrics().height() <= button->height();
        return button->rect();
    }
    if (const auto* tool = qobject_cast<const QToolButton*>(w)) {
        fits = tool->sizeHint().width() <= tool->width() && tool->sizeHint().height() <= tool->height();
        return tool->rect();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
        fits = group->fontMetrics().horizontalAdvance(group->title()) + 8 <= group->width();
        return {}; // a frame, not a control: others sit inside it
    }
    // These controls claim their whole rectangle for the overlap check, with nothing to measure
    // for cutting.
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QSlider*>(w) ||
        qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractButton*>(w))
        return w->rect();
    // Plain containers and other widgets claim no area and are never cut.
    return {};
}

// What is cut or overlaps in one window as it stands.
QStringList layoutProblems(QWidget* window)
{
    QStringList problems;
    struct Area
    {
        QWidget* widget;
        QRect rect; // window coordinates
    };
    QList<Area> areas;
    const QRect windowRect = window->rect();
    // findChildren is recursive, so every descendant is checked, not only direct children.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Hidden widgets, separate windows and parts of compound controls are skipped; the
        // compound control is checked as a whole.
        if (!w->isVisibleTo(window) || w->isWindow() || insideScrollArea(w, window))
            continue;
        bool fits = true;
        const QRect local = textArea(w, fits);
        if (!fits)
            problems << QStringLiteral("cut: ") + describe(w);
        // A control with no area, such as a group box, can still be reported as cut, but it takes
        // no part in the edge and overlap checks.
        if (local.isEmpty())
            continue;
        const QRect mapped(w->mapTo(window, local.topLeft()), local.size());
        // Cut by an ancestor's edge (the window's, a group's).
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            const QRect pr(p->mapTo(window, QPoint(0, 0)), p->size());
            if (!pr.contains(mapped)) {
                problems << QStringLiteral("outside %1: %2").arg(describe(p), describe(w));
                break;
            }
            if (p == window)
                break;
        }
        // Text already outside the window is not checked again for overlap.
        if (!windowRect.contains(mapped))
            continue;
        // Each area is compared with all those placed before it. Pairs where one widget contains
        // the other are exempt, since a control inside a frame always lies within the frame.
        for (const Area& other : std::as_const(areas)) {
            if (other.rect.intersects(mapped) && !other.widget->isAncestorOf(w) &&
                !w->isAncestorOf(other.widget))
                problems << QStringLiteral("overlap: %1 / %2").arg(describe(other.widget), describe(w)) +
                                QDebug::toString(other.rect) + QDebug::toString(mapped);
        }
        areas.append({w, mapped});
    }
    return problems;
}

// Unnamed, badly named or duplicated names among the focusable controls.
QStringList accessibilityProblems(QWidget* window)
{
    QStringList problems;
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
    // The window needs an accessible interface, a role other than Client and a non-empty name.
    if (!top || top->role() == QAccessible::Client || top->text(QAccessible::Name).isEmpty())
        problems << QStringLiteral("window role or name: ") + describe(window) +
                        QString::number(top ? int(top->role()) : -1) +
                        (top ? top->text(QAccessible::Name) : QString());
    QHash<QString, QWidget*> names;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Only visible controls that take focus by Tab are checked, since those are the ones
        // reached by keyboard and by assistive tools.
        if (!w->isVisibleTo(window) || w->isWindow() || !(w->focusPolicy() & Qt::TabFocus) ||
            insideScrollArea(w, window))
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        const QString name = iface ? iface->text(QAccessible::Name) : QString();
        // A name must be at least 2 characters, with no leading or trailing space. The first
        // control to carry a name keeps it, and every later control with the same name is reported
        // against it.
        if (name.trimmed().isEmpty() || name != name.trimmed() || name.size() < 2)
            problems << QStringLiteral("name \"%1\": %2").arg(name, describe(w));
        else if (QWidget* other = names.value(name))
            problems << QStringLiteral("same name \"%1\": %2 / %3").arg(name, describe(other), describe(w));
        else
            names.insert(name, w);
        // Client is reported as a missing role for a control, as it is for the window.
        if (iface && (iface->role() == QAccessible::Client))
            problems << QStringLiteral("role: ") + describe(w);
        // A read-only line edit must report readOnly and not editable, and an editable one must
        // not report readOnly.
        if (const auto* edit = qobject_cast<QLineEdit*>(w); edit && iface)
            if (edit->isReadOnly() != bool(iface->state().readOnly) ||
                (edit->isReadOnly() && iface->state().editable))
                problems << QStringLiteral("read-only state: ") + describe(w) +
                                QString::number(iface->state().readOnly) +
                                QString::number(iface->state().editable);
    }
    return problems;
}

struct MainFixture
{
    // Every path the window uses lies under this temporary directory. It is declared before
    // window, so the window is destroyed first.
    QTemporaryDir dir;
    std::unique_ptr<frmMain> window;

    MainFixture()
    {
        frmMain::Options options;
        options.logDirectory = dir.path();
        options.autoStartPlaces = AutoStartPlaces::under(dir.filePath(QStringLiteral("root")));
        options.registryPath = dir.filePath(QStringLiteral("registry.sqlite3"));
        // An empty socket keeps the window off the machine's own journal.
        options.journalSocket.clear(); // never the machine's own journal
        window = std::make_unique<frmMain>(options);
        window->setExitHook([] {});
        window->load(QString());
        window->show();
    }
};

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mainWindowViews_data()
    {
        QTest::addColumn<int>("button"); // toolbar button pressed, 0 for none
        QTest::addColumn<bool>("placesPage");
        QTest::newRow("log") << 0 << false;
        QTest::newRow("ISP-Lookup") << 6 << false;
        QTest::newRow("Options") << 8 << false;
        QTest::newRow("Options, watched places") << 8 << true;
    }
    void mainWindowViews()
    {
        QFETCH(int, button);
        QFETCH(bool, placesPage);
        MainFixture f;
        // Pressing a toolbar button switches the main window to that view before the checks run.
        if (button)
            f.window->setToolbarPressed(button, true);
        if (placesPage)
            f.window->findChild<QPushButton*>(QStringLiteral("WatchedPlaces"))->click();
        // Lets pending layout and show events run so that geometry reflects the view as drawn.
        QCoreApplication::processEvents();
        const QStringList layout = layoutProblems(f.window.get());
        QVERIFY2(layout.isEmpty(), qPrintable(layout.join(QLatin1Char('\n'))));
        const QStringList names = accessibilityProblems(f.window.get());
        QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char('\n'))));
    }

    void aboutWindow()
    {
        MainFixture f;
        // The About window is looked up as a child of the main window, and the wait allows for it
        // being shown later than the trigger.
        f.window->toolbarButton(9)->trigger();
        QWidget* about = nullptr;
        QTRY_VERIFY((about = f.window->findChild<QWidget*>(QStringLiteral("frmStartup"))) &&
                    about->isVisible());
        const QStringList layout = layoutProblems(about);
        QVERIFY2(layout.isEmpty(), qPrintable(layout.join(QLatin1Char('\n'))));
        const QStringList names = accessibilityProblems(about);
        QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char('\n'))));
    }

    void alertWindows_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("longValues");
        // Each alert window is checked with short values and with long ones, so long texts must
        // still fit without being cut or overlapping.
        for (const char* name : {"NetGuardMSG", "SystemGuardMSG", "VirusGuardMSG"}) {
            QTest::addRow("%s, short values", name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s, long values", name) << QString::fromLatin1(name) << true;
        }
    }
    void alertWindows()
    {
        QFETCH(QString, window);
        QFETCH(bool, longValues);
        TestEnv env;
        TestGuards guards(env);
        AlertWindow* alert = guards.show(window, longValues);
        QVERIFY(alert);
        const QStringList layout = layoutProblems(alert);
        QVERIFY2(layout.isEmpty(), qPrintable(layout.join(QLatin1Char('\n'))));
        const QStringList names = accessibilityProblems(alert);
        QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char('\n'))));
    }

    void lockWindow()
    {
        FakeSettings settings;
        settings.lockPassword = QStringLiteral("pw");
        frmLockSystem lock(settings);
        // The lock window lives on the stack, so deletion on close is turned off to keep a close
        // from deleting it.
        lock.setAttribute(Qt::WA_DeleteOnClose, false);
        lock.show();
        QCoreApplication::processEvents();
        const QStringList layout = layoutProblems(&lock);
        QVERIFY2(layout.isEmpty(), qPrintable(layout.join(QLatin1Char('\n'))));
        const QStringList names = accessibilityProblems(&lock);
        QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
