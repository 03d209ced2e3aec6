#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdint>

// A copy of a small program (/bin/sleep) at a path of the test's own,
// running until it is stopped or destroyed: a process that its path, or a
// unique name, names alone.
class RunningCopy
{
public:
    explicit RunningCopy(const QString& path, int seconds = 300) : m_path(path)
    {
        QFile::remove(m_path);
        if (!QFile::copy(QStringLiteral("/bin/sleep"), m_path))
            return;
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_process.start(m_path, {QString::number(seconds)});
        m_process.waitForStarted();
    }
    ~RunningCopy() { stop(); }
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    std::int32_t id() const { return std::int32_t(m_process.processId()); }
    const QString& path() const { return m_path; }
    QProcess& process() { return m_process; }

private:
    QString m_path;
    QProcess m_process;
};

// A name unique on this machine (it holds the test's process id), so that no
// other process matches it.
inline QString uniqueName(const QString& name)
{
    return QStringLiteral("tv%1-").arg(QCoreApplication::applicationPid()) + name;
}
