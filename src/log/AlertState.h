#pragma once

// The one-alert-at-a-time flag shared by the three guards: true while an
// alert window is on screen or being prepared.
class AlertState
{
public:
    bool showing() const { return m_showing; }
    void setShowing(bool showing) { m_showing = showing; }

private:
    bool m_showing = false;
};
