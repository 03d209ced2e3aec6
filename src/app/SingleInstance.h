#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One Tarvolt per registry store: a second start hands over to the running
// one (which brings its window up) instead of opening a second trap on the
// same ports. Instances on different stores run side by side.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& storePath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance runs for the store: it has been asked to
    // show itself and this process should end.
    bool handOverToRunning();
    // Starts answering later starts; false if the name could not be taken.
    bool listen();

    QString serverName() const { return m_name; }

Q_SIGNALS:
    void showRequested();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};
