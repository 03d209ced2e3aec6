/*
 * Checks that SingleInstance instances on the same registry store share a server name, that a
 * later one hands over to the listening one, and that this makes it emit showRequested. Instances
 * on different stores get different names, and each can listen. In each test, handOverToRunning is
 * tried before listen; it fails while nothing listens under that name.
 */
#include "app/SingleInstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondStartOnTheSameStoreHandsOver()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath("registry.sqlite3");
        SingleInstance running(store);
        QVERIFY(!running.handOverToRunning()); // nobody there yet
        QVERIFY(running.listen());
        QSignalSpy shown(&running, &SingleInstance::showRequested);

        // The "./" makes the path text differ while naming the same file. Equal server names show
        // that the spelling of the path does not change the name.
        SingleInstance second(dir.path() + "/./registry.sqlite3"); // same file, spelt differently
        QCOMPARE(second.serverName(), running.serverName());
        QVERIFY(second.handOverToRunning());
        QTRY_COMPARE(shown.count(), 1);
    }

    void otherStoresRunSideBySide()
    {
        QTemporaryDir dir;
        SingleInstance a(dir.filePath("a.sqlite3"));
        QVERIFY(a.listen());
        SingleInstance b(dir.filePath("b.sqlite3"));
        QVERIFY(b.serverName() != a.serverName());
        QVERIFY(!b.handOverToRunning());
        QVERIFY(b.listen());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
