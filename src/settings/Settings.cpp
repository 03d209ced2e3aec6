#include "settings/Settings.h"

#include "registry/cRegistry.h"

#include <QtGlobal>

namespace Settings {

namespace {

QString nameOf(const char* name)
{
    return QString::fromLatin1(name);
}

// A text value as stored: up to its first NUL.
QString textOf(const RegVariant& value)
{
    const QString text = value.toText();
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

template <typename F> void forEachSetting(F f)
{
    // The resource is followed by the switches, as the settings have always
    // been written.
    for (const Setting& s : kTable) {
        f(s);
        if (qstrcmp(s.name, kNetGuardResource) == 0) {
            for (const WatchSwitches::Switch& w : WatchSwitches::kAll)
                f(Setting{w.settingName, Type::Switch, w.onWhenAbsent ? 1 : 0});
        }
    }
}

} // namespace

std::optional<Setting> find(const QString& name)
{
    std::optional<Setting> found;
    forEachSetting([&](const Setting& s) {
        if (!found && name == QLatin1String(s.name))
            found = s;
    });
    return found;
}

Values::Values()
{
    forEachSetting([this](const Setting& s) {
        if (s.type == Type::Text)
            m_texts.insert(nameOf(s.name), QString());
        else
            m_numbers.insert(nameOf(s.name), s.defaultValue);
    });
}

std::int32_t Values::number(const QString& name) const
{
    const auto it = m_numbers.constFind(name);
    Q_ASSERT_X(it != m_numbers.cend(), "Settings::Values::number", "not a stored number");
    return it == m_numbers.cend() ? 0 : *it;
}

void Values::setNumber(const QString& name, std::int32_t value)
{
    const auto it = m_numbers.find(name);
    Q_ASSERT_X(it != m_numbers.end(), "Settings::Values::setNumber", "not a stored number");
    if (it != m_numbers.end())
        *it = value;
}

QString Values::text(const QString& name) const
{
    Q_ASSERT_X(m_texts.contains(name), "Settings::Values::text", "not a stored text");
    return m_texts.value(name);
}

void Values::setText(const QString& name, const QString& value)
{
    const auto it = m_texts.find(name);
    Q_ASSERT_X(it != m_texts.end(), "Settings::Values::setText", "not a stored text");
    if (it != m_texts.end())
        *it = value;
}

Values load(cRegistry& registry)
{
    Values values;
    forEachSetting([&](const Setting& s) {
        registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        registry.setSectionKey(kKey);
        registry.setValueType(s.type == Type::Text ? Reg::REG_SZ : Reg::REG_DWORD);
        registry.setValueKey(nameOf(s.name));
        const RegVariant stored = registry.Value();
        switch (s.type) {
        case Type::Flag:
            values.setOn(nameOf(s.name), stored.equalsOne());
            break;
        case Type::Number:
        case Type::Switch:
            values.setNumber(nameOf(s.name), stored.isEmpty() ? s.defaultValue : stored.toInt());
            break;
        case Type::Text:
            values.setText(nameOf(s.name), textOf(stored));
            break;
        }
    });
    return values;
}

bool save(cRegistry& registry, const Values& values, Keep keep, QString* error)
{
    cRegistry::Transaction transaction(registry);
    bool ok = transaction.isActive();
    forEachSetting([&](const Setting& s) {
        const QString name = nameOf(s.name);
        if (!ok || (keep.resource && name == QLatin1String(kNetGuardResource)) ||
            (keep.password && name == QLatin1String(kSystemLockPassword)))
            return;
        if (s.type == Type::Text) {
            registry.SaveSettingString(name, values.text(name));
            ok = registry.lastError().isEmpty();
            return;
        }
        // The key is created again after each value, as the settings have
        // always been written.
        registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        registry.setSectionKey(kKey);
        registry.setValueKey(name);
        registry.setValueType(Reg::REG_DWORD);
        ok = registry.setValue(RegVariant::fromInt32(values.number(name))) && registry.CreateKey();
    });
    if (ok && transaction.commit())
        return true;
    if (error) {
        const QString reason = registry.lastError();
        *error = reason.isEmpty() ? QStringLiteral("the write failed") : reason;
    }
    return false;
}

} // namespace Settings
