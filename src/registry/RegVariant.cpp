/*
 * Converts whatever the value holds into a number, text or bytes by switching on kind(), which is
 * the variant's index, so std::get<1> to <4> match Int16, Int32, Text and Bytes. Kinds with no
 * sensible conversion give 0 or an empty result.
 */
#include "registry/RegVariant.h"

std::int32_t RegVariant::toInt() const
{
    switch (kind()) {
    case Int16:
        return std::get<1>(m_value);
    case Int32:
        return std::get<2>(m_value);
    case Text: {
        bool ok = false;
        // The text is trimmed first, so " 42 " reads as 42, while "4x" fails and gives 0.
        const int v = std::get<3>(m_value).trimmed().toInt(&ok);
        return ok ? v : 0;
    }
    default:
        return 0;
    }
}

QString RegVariant::toText() const
{
    switch (kind()) {
    case Int16:
        return QString::number(std::get<1>(m_value));
    case Int32:
        return QString::number(std::get<2>(m_value));
    case Text:
        return std::get<3>(m_value);
    case Bytes:
        return QString::fromLatin1(std::get<4>(m_value));
    default:
        return QString();
    }
}

QByteArray RegVariant::toBytes() const
{
    switch (kind()) {
    case Bytes:
        return std::get<4>(m_value);
    case Text:
        return std::get<3>(m_value).toUtf8();
    default:
        return QByteArray();
    }
}
