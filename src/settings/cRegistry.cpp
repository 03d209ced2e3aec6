// Placeholder until the SQLite store lands: every read is empty, every write fails.
#include "settings/cRegistry.h"

class RegistryStore
{
};

cRegistry::cRegistry(const QString&) {}
cRegistry::~cRegistry() = default;
RegVariant cRegistry::Value()
{
    return m_default;
}
void cRegistry::setValue(const RegVariant&) {}
bool cRegistry::EnumerateValues(QStringList& names, std::int32_t& count)
{
    names.clear();
    count = 0;
    return true;
}
bool cRegistry::EnumerateSections(QStringList& sections, std::int32_t& count)
{
    sections.clear();
    count = 0;
    return true;
}
bool cRegistry::DeleteValue()
{
    return false;
}
bool cRegistry::DeleteKey()
{
    return false;
}
bool cRegistry::CreateKey()
{
    return false;
}
bool cRegistry::KeyExists()
{
    return false;
}
RegVariant cRegistry::SaveSettingString(const QString&, const QString&)
{
    return {};
}
bool cRegistry::isOpen() const
{
    return false;
}
