#include "lock/SystemLock.h"

SystemLock::SystemLock(const LiveSettings& settings, QObject* parent) : QObject(parent), m_settings(settings) {}
SystemLock::~SystemLock() = default;
void SystemLock::LockSystem() {}
