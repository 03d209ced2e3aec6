#pragma once

#include <QtGlobal>

// The one-alert-at-a-time rule shared by the three guards. A guard that is
// about to report takes the gate and gets a ticket; the alert that ticket
// belongs to gives it back when it is done. Giving back is idempotent and
// frees the gate only while that ticket still holds it, so a late or
// repeated release can never free a newer alert's gate.
class AlertGate
{
public:
    using Ticket = quint64; // 0: no ticket

    // A ticket, or 0 while another alert holds the gate or after shutDown().
    Ticket take()
    {
        if (m_holder != 0 || m_closed)
            return 0;
        m_holder = ++m_issued;
        return m_holder;
    }

    void release(Ticket ticket)
    {
        if (ticket != 0 && ticket == m_holder)
            m_holder = 0;
    }

    // True while an alert is on screen or being prepared.
    bool showing() const { return m_holder != 0; }
    bool holds(Ticket ticket) const { return ticket != 0 && ticket == m_holder; }

    // The program is ending: no alert is raised from now on.
    void shutDown() { m_closed = true; }
    bool isShutDown() const { return m_closed; }

private:
    Ticket m_holder = 0;
    Ticket m_issued = 0;
    bool m_closed = false;
};
