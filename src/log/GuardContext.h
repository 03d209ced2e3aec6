#pragma once

#include <QString>

class Alarm;
class AlertState;
class EventLog;
class LiveSettings;
class QWidget;
class cRegistry;

// The services the main window hands to each guard and view.
struct GuardContext
{
    EventLog& log;
    AlertState& alert;
    Alarm& alarm;
    LiveSettings& settings;
    cRegistry& registry;  // the main window's own registry object
    QWidget* owner;       // the main window: owner of alert windows
    QString registryPath; // the store, for windows that keep their own registry object
};
