#pragma once

#include <QString>

class AlertGate;
class EventLog;
class LiveSettings;
class ProcessControl;
class cRegistry;

// The services the main window hands to each guard.
struct GuardContext
{
    EventLog& log;
    AlertGate& alert;
    LiveSettings& settings;
    cRegistry& registry;       // the main window's own registry object
    QString registryPath;      // the store, for work that keeps its own registry object
    ProcessControl& processes; // finding and terminating the programs an alert names
};
