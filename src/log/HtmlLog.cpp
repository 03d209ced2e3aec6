#include "log/HtmlLog.h"

#include <QFile>

namespace HtmlLog {

namespace {
const char kFont[] = "<font face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"1\">";
}

QByteArray escape(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    const auto codePoints = text.toUcs4();
    for (char32_t c : codePoints) {
        switch (c) {
        case U'&':
            out += "&amp;";
            break;
        case U'<':
            out += "&lt;";
            break;
        case U'>':
            out += "&gt;";
            break;
        case U'"':
            out += "&quot;";
            break;
        default:
            if (c < 0x80)
                out += char(c);
            else
                out += "&#" + QByteArray::number(quint32(c)) + ';';
        }
    }
    return out;
}

QString dateTimeText(const QDateTime& when)
{
    return when.toString(QStringLiteral("MM/dd/yyyy-HH:mm:ss"));
}

QByteArray sessionHeader(const QDateTime& when)
{
    QByteArray h =
        "</table></html><html><title>Tarvolt Event Log</title><body bgcolor=\"#FFFFFF\" "
        "text=\"#000000\" link=\"#CC0000\" vlink=\"#CC0000\" alink=\"#CC0000\" leftmargin=\"0\" "
        "topmargin=\"0\" marginwidth=\"0\" marginheight=\"0\"><p align=\"center\"><b><font "
        "face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"2\">Tarvolt Event Log</font></b></p><p "
        "align=\"center\"><font face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"1\">Session "
        "Started: ";
    h += escape(dateTimeText(when));
    h += "<br>Version/Build: ";
    h += kBuildText;
    h += "</font></p>";
    h += "<table width=\"900\" border=\"1\" cellspacing=\"0\" cellpadding=\"5\" align=\"center\" "
         "bordercolorlight=\"#CCCCCC\" bordercolordark=\"#CCCCCC\"><tr bgcolor=\"#E4E4E4\"><th "
         "width=\"2%\"><div align=\"center\"><font face=\"Verdana, Arial, Helvetica, sans-serif\" "
         "size=\"1\"><b>#</b></font></div></th><th width=\"14%\"><div align=\"center\"><font face=\"Verdana, "
         "Arial, Helvetica, sans-serif\" size=\"1\"><b>Event</b></font></div></th><th width=\"16%\"><div "
         "align=\"center\"><font face=\"Verdana, Arial, Helvetica, sans-serif\" "
         "size=\"1\"><b>Date/Time</b></font></div></th><th width=\"68%\" height=\"0\"><font face=\"Verdana, "
         "Arial, Helvetica, sans-serif\" size=\"1\">Event Information</font></th></tr>";
    return h;
}

QList<QByteArray> rowPieces(const QString& number, const QString& category, const QString& dateTime,
                            const QString& text)
{
    const QByteArray close = "</font></td>";
    return {
        "<tr>",
        QByteArray("<td width=\"2%\" bgcolor=\"#E4E4E4\">") + kFont + escape(number) + close,
        QByteArray("<td width=\"14%\">") + kFont + escape(category) + close,
        QByteArray("<td width=\"16%\">") + kFont + escape(dateTime) + close,
        QByteArray("<td width=\"68%\" height=\"0\">") + kFont + escape(text) + close,
        "</tr>",
    };
}

QString logPath(const QString& directory)
{
    QString path = directory;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QStringLiteral("EVENTLOG.html");
}

bool append(const QString& path, const QList<QByteArray>& pieces)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    bool ok = true;
    for (const QByteArray& piece : pieces)
        ok = ok && file.write(piece) == piece.size();
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

} // namespace HtmlLog
