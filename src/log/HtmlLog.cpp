/*
 * Builds EVENTLOG.html as a byte stream: escape() turns text into ASCII-only HTML, sessionHeader()
 * and rowPieces() wrap that text in table markup, and append() adds a finished piece list to the
 * file. Every append opens the file, checks what it opened, writes once and closes it again, so no
 * state is kept between calls. A row's bytes either all reach the file or are cut back off. The
 * file is only ever appended to, never rewritten, so each run's header follows the rows of the run
 * before it.
 */
#include "log/HtmlLog.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HtmlLog {

namespace {
const char kFont[] = "<font face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"1\">";
}

// Works on code points, not UTF-16 units, so a surrogate pair becomes one reference. For example,
// U+1F600 gives "&#128512;" rather than two references, "é" gives "&#233;", and a tab gives
// "&#9;".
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
        case U'\0':
            // &#0; is not valid HTML; the replacement character keeps the NUL visible.
            out += "&#xFFFD;";
            break;
        default:
            // Only printable ASCII from space to '~' goes out as itself; DEL and all other code
            // points take the numeric form.
            if (c >= 0x20 && c < 0x7F)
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
    // The leading "</table></html>" closes the table that the previous session's rows left open,
    // because rows are appended without ever closing it.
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
    // The first cell carries the row number on a grey background. The four cells use the same
    // widths as the header's columns.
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
    // "/tmp" and "/tmp/" both give "/tmp/EVENTLOG.html", with no doubled separator.
    QString path = directory;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QStringLiteral("EVENTLOG.html");
}

namespace {

int openNoFollow(const QByteArray& path)
{
    // O_NONBLOCK: a FIFO planted at the path must not hold the window until a
    // reader shows up. It has no effect on the regular file this accepts.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd;
    // O_NOFOLLOW makes the open fail with ELOOP when the last path component is a symbolic link.
    // Mode 0600 applies only when the file is created, and an interrupted open is retried.
    do
        fd = ::open(path.constData(), flags, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all of data or fails with errno set; retries short writes.
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes nothing is reported as ENOSPC, so the loop ends and the caller gets
        // an error text instead of an empty one.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace

bool append(const QString& path, const QList<QByteArray>& pieces, QString* reason)
{
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QByteArray native = QFile::encodeName(path);
    const int fd = openNoFollow(native);
    if (fd < 0) {
        const int error = errno;
        struct stat link;
        // ELOOP can also come from a loop earlier in the path, so lstat checks that the final
        // component really is a link before giving that reason.
        if (error == ELOOP && ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return fail(QStringLiteral("it is a symbolic link"));
        return fail(qt_error_string(error));
    }

    // The effective user id is read once, on the first append, and reused for all later calls.
    static const uid_t effectiveUser = ::geteuid();
    QString refusal;
    struct stat st;
    // The checks use fstat on the open descriptor, so they apply to the very file that will be
    // written, whatever the path names afterwards.
    if (::fstat(fd, &st) != 0)
        refusal = qt_error_string(errno);
    else if (!S_ISREG(st.st_mode))
        refusal = QStringLiteral("it is not a regular file");
    else if (st.st_uid != effectiveUser)
        refusal = QStringLiteral("it belongs to another user");
    else if (st.st_nlink != 1)
        refusal = QStringLiteral("it has further hard links");
    // O_NONBLOCK stays set: it does not change writes to a regular file.
    if (!refusal.isEmpty()) {
        ::close(fd);
        return fail(refusal);
    }

    // Every write appends, so the row begins at the size the file has now.
    // The pieces go out in one write, which appends them in their order.
    const off_t start = st.st_size;
    QByteArray all;
    // A single piece is taken as it is, with no copy; several pieces are joined into one buffer of
    // the exact total size.
    if (pieces.size() == 1) {
        all = pieces.first();
    } else {
        qsizetype total = 0;
        for (const QByteArray& piece : pieces)
            total += piece.size();
        all.reserve(total);
        for (const QByteArray& piece : pieces)
            all += piece;
    }
    if (!writeAll(fd, all)) {
        QString why = qt_error_string(errno);
        int cut;
        // Cutting back to the size seen before the write removes any partial row, so the file
        // still ends on a whole row. The reason then says whether that cut also failed.
        do
            cut = ::ftruncate(fd, start);
        while (cut != 0 && errno == EINTR);
        if (cut != 0)
            why += QStringLiteral("; the part written could not be removed: ") + qt_error_string(errno);
        ::close(fd);
        return fail(why);
    }
    // Linux closes the descriptor even when close() reports an error; a
    // delayed write error (network file systems) still counts as a failure.
    if (::close(fd) != 0 && errno != EINTR)
        return fail(qt_error_string(errno));
    return true;
}

} // namespace HtmlLog
