/*
 * Tests GetDotField, which returns the n-th field of dot-separated text, counting from 1. The rows
 * show that every dot starts a new field, even next to another dot or at either end. A field
 * number of 0, or one past the last field, gives an empty result, as does any field of empty text.
 */
#include "text/DotField.h"

#include <QTest>

class TestDotField : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fields_data();
    void fields();
};

void TestDotField::fields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("field");
    QTest::newRow("first") << "192.168.0.1" << 1 << "192";
    QTest::newRow("second") << "192.168.0.1" << 2 << "168";
    QTest::newRow("last") << "192.168.0.1" << 4 << "1";
    QTest::newRow("past the last") << "192.168.0.1" << 5 << "";
    QTest::newRow("empty text has no field 1") << "" << 1 << "";
    QTest::newRow("no dots, field 1") << "localhost" << 1 << "localhost";
    QTest::newRow("no dots, field 2") << "localhost" << 2 << "";
    // In "a..b" the empty text between the two dots is field 2, so "b" is field 3 and not field 2.
    QTest::newRow("double dot gives an empty field") << "a..b" << 2 << "";
    QTest::newRow("after a double dot") << "a..b" << 3 << "b";
    QTest::newRow("leading dot") << ".a" << 1 << "";
    QTest::newRow("trailing dot") << "a." << 2 << "";
    QTest::newRow("trailing dot, no third field") << "a." << 3 << "";
    QTest::newRow("domain") << "whois.ripe.net" << 2 << "ripe";
    // Field numbers start at 1, so asking for field 0 gives nothing rather than the first field.
    QTest::newRow("n = 0") << "192.168.0.1" << 0 << "";
}

void TestDotField::fields()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, field);
    QCOMPARE(GetDotField(text, n), field);
}

QTEST_GUILESS_MAIN(TestDotField)
#include "test_dotfield.moc"
