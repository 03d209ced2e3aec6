#pragma once

#include "systemguard/SystemDirScanner.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

struct GuardContext;
class QGroupBox;
class QListWidget;
class QWidget;

// System-Guard: watches the system directory for new program files.
class SystemGuard : public QObject
{
    Q_OBJECT
public:
    explicit SystemGuard(GuardContext& context, QObject* parent = nullptr);
    ~SystemGuard() override;

    // refreshOnly false: switch on (baseline, poll, row); true: re-read the listing.
    void StartSystemGuard(bool refreshOnly);
    void StopSystemGuard();
    // The "System-Guard Debug" frame for the main window's debug area.
    QWidget* createDebugFrame(QWidget* parent);

    // One tick of the poll: reports the first new file (every new file in
    // silent mode) unless an alert of any guard is showing.
    void poll();

    bool isOn() const { return m_timer.isActive(); }
    // The poll interval, 6000 ms unless changed.
    int pollInterval() const { return m_timer.interval(); }
    void setPollInterval(int milliseconds) { m_timer.setInterval(milliseconds); }

    bool inBaseline(const QString& name) const { return m_scanner.inBaseline(name); }
    void addToBaseline(const QString& name);
    const SystemDirScanner& scanner() const { return m_scanner; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void listingChanged();
    void baselineReset();
    void syncDebugLists(bool force = false);

    GuardContext& m_context;
    SystemDirScanner m_scanner;
    QTimer m_timer;
    QString m_listDirectory;        // where the listing points; empty while off
    quint64 m_switchCount = 0;      // bumped by every switch on and off
    QPointer<QWidget> m_debugFrame; // QWidget: compared in eventFilter while it is being destroyed
    QPointer<QListWidget> m_currentList;
    QPointer<QListWidget> m_bootList;
    bool m_currentStale = true; // the debug lists lag behind the state
    bool m_bootStale = true;
};
