#pragma once

#include "ui/AlertWindow.h"

#include <functional>
#include <memory>

struct GuardContext;
class QLabel;
class QPushButton;
class cRegistry;

// The Virus-Guard alert: one new auto-start entry, whether the program it
// names is running, and four ways to deal with it. The event lives in the
// four value labels, which every action reads back.
class VirusGuardMSG : public AlertWindow
{
    Q_OBJECT
public:
    // Takes an entry name into the baseline of watched key n.
    using AddToBaseline = std::function<void(int n, const QString& name)>;

    VirusGuardMSG(GuardContext& context, AddToBaseline addToBaseline);
    ~VirusGuardMSG() override;

    void setEntryName(const QString& name);
    void setEntryData(const QString& data);
    void setKeyClass(const QString& classText);
    void setKeyLocation(const QString& path);
    // Running: the two notices and Terminate/Remove. Not running: notices
    // hidden, Terminate/Remove disabled, the user-action block moved up.
    void setProgramRunning(bool running);

    // The four buttons.
    void ignoreEvent();
    void ignoreOnly();
    void removeEntry();
    void terminateRemove();

private:
    QString entryName() const;
    QString entryData() const;
    QString keyClass() const;
    QString keyLocation() const;
    void addEntryToBaseline();
    bool deleteEntry();

    GuardContext& m_context;
    AddToBaseline m_addToBaseline;
    std::unique_ptr<cRegistry> m_registry;
    QLabel* m_entryName = nullptr;
    QLabel* m_entryData = nullptr;
    QLabel* m_keyClass = nullptr;
    QLabel* m_keyLocation = nullptr;
    QLabel* m_running1 = nullptr;
    QLabel* m_running2 = nullptr;
    QLabel* m_userAction = nullptr;
    QLabel* m_recommendation = nullptr;
    QPushButton* m_terminateRemove = nullptr;
};
