#include "guard/AlertGate.h"

#include <QTest>

// The one-alert rule without any window.
class TestAlertGate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneHolderAtATime()
    {
        AlertGate gate;
        QVERIFY(!gate.showing());
        const AlertGate::Ticket first = gate.take();
        QVERIFY(first);
        QVERIFY(gate.showing());
        QCOMPARE(gate.take(), AlertGate::Ticket(0));
        gate.release(first);
        QVERIFY(!gate.showing());
        const AlertGate::Ticket second = gate.take();
        QVERIFY(second && second != first);
    }

    // A release that comes late (a deferred window deletion, a repeated
    // close) while a newer alert holds the gate leaves that alert in place.
    void staleAndRepeatedReleasesChangeNothing()
    {
        AlertGate gate;
        const AlertGate::Ticket old = gate.take();
        gate.release(old);
        const AlertGate::Ticket current = gate.take();
        gate.release(old);
        gate.release(old);
        gate.release(0);
        QVERIFY(gate.showing());
        QVERIFY(gate.holds(current));
        QCOMPARE(gate.take(), AlertGate::Ticket(0));
        gate.release(current);
        gate.release(current);
        QVERIFY(!gate.showing());
    }

    // A release made from inside the holder's own work, while a nested
    // handler already took the gate anew, is one of the stale kind.
    void releaseFromNestedHandler()
    {
        AlertGate gate;
        const AlertGate::Ticket outer = gate.take();
        AlertGate::Ticket inner = 0;
        auto nested = [&] {
            gate.release(outer); // the alert closes while its answer is logged
            inner = gate.take(); // the next attack shows its alert
        };
        nested();
        gate.release(outer); // the outer handler finishes its own close
        QVERIFY(gate.holds(inner));
    }

    void shutDownRefusesEveryTicket()
    {
        AlertGate gate;
        const AlertGate::Ticket held = gate.take();
        gate.shutDown();
        gate.release(held);
        QCOMPARE(gate.take(), AlertGate::Ticket(0));
        QVERIFY(gate.isShutDown());
    }
};

QTEST_GUILESS_MAIN(TestAlertGate)
#include "test_alertgate.moc"
