#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

// A registry value as the program passes it around: empty, a 16-bit
// integer, a 32-bit integer, a text or a byte array. Empty reads as 0, as
// the empty text, and is unequal to 1.
class RegVariant
{
public:
    enum Kind
    {
        Empty,
        Int16,
        Int32,
        Text,
        Bytes
    };

    RegVariant() = default;
    static RegVariant fromInt16(std::int16_t v) { return RegVariant(Storage(std::in_place_index<1>, v)); }
    static RegVariant fromInt32(std::int32_t v) { return RegVariant(Storage(std::in_place_index<2>, v)); }
    static RegVariant fromText(const QString& v) { return RegVariant(Storage(std::in_place_index<3>, v)); }
    static RegVariant fromBytes(const QByteArray& v)
    {
        return RegVariant(Storage(std::in_place_index<4>, v));
    }

    Kind kind() const { return Kind(m_value.index()); }
    bool isEmpty() const { return kind() == Empty; }

    // As a number: integers as they are, a text holding a decimal number as
    // that number, anything else 0.
    std::int32_t toInt() const;
    // As text: integers in decimal, bytes as Latin-1, empty as "".
    QString toText() const;
    QByteArray toBytes() const;
    bool equalsOne() const { return (kind() == Int16 || kind() == Int32) && toInt() == 1; }

    bool operator==(const RegVariant& other) const = default;

private:
    using Storage = std::variant<std::monostate, std::int16_t, std::int32_t, QString, QByteArray>;
    explicit RegVariant(Storage v) : m_value(std::move(v)) {}
    Storage m_value;
};
