/*
 * Finds the watched directory and lists its program files as raw names, each followed by a NUL.
 * readDirectoryNames walks a directory with opendir and readdir and keeps the names a caller's
 * filter accepts. readProgramFileNames supplies a filter that passes regular files, or links to
 * them, whose names end in .exe, .vbs or .dll, with ASCII letter case ignored.
 * decodeProgramFileNames turns that buffer into texts, listProgramFiles chains the two and drops
 * the status, and listingLess gives the display order.
 */
#include "systemguard/SystemDir.h"

#include "text/DisplayText.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Folds only ASCII A to Z, whatever the locale; bytes of multi-byte characters pass unchanged and
// so cannot match the ASCII extensions.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool hasProgramExtension(const char* name, std::size_t length)
{
    // Needs a dot followed by exactly three bytes. The four-byte name ".exe" still matches, while
    // "a.ex" fails at the dot.
    if (length < 4 || name[length - 4] != '.')
        return false;
    const char e[3] = {asciiLower(name[length - 3]), asciiLower(name[length - 2]),
                       asciiLower(name[length - 1])};
    return std::memcmp(e, "exe", 3) == 0 || std::memcmp(e, "vbs", 3) == 0 || std::memcmp(e, "dll", 3) == 0;
}
} // namespace

QString GetSystemDir()
{
    // A non-empty TARVOLT_SYSTEM_DIR wins outright; the Wine prefix is used only when it is unset
    // or empty.
    QString dir = decodeFileName(qgetenv("TARVOLT_SYSTEM_DIR"));
    if (dir.isEmpty()) {
        QString prefix = decodeFileName(qgetenv("WINEPREFIX"));
        if (prefix.isEmpty())
            prefix = QDir::homePath() + QStringLiteral("/.wine");
        // Trims trailing slashes so that "/opt/pfx//" gives "/opt/pfx/drive_c/windows/system32/";
        // the size check keeps a lone "/".
        while (prefix.size() > 1 && prefix.endsWith(u'/'))
            prefix.chop(1);
        dir = prefix + QStringLiteral("/drive_c/windows/system32");
    }
    // The trailing slash lets callers build a file's path as directory + name.
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

bool matchesProgramPattern(const QString& name)
{
    // Tests the same raw bytes the listing tests, so a name matches exactly when its file would be
    // listed.
    const QByteArray encoded = encodeFileName(name);
    return hasProgramExtension(encoded.constData(), std::size_t(encoded.size()));
}

DirectoryStatus DirectoryStatus::fromError(int error)
{
    DirectoryStatus status;
    // ENOENT and ENOTDIR make Missing; any other errno, EACCES for one, makes Unreadable.
    status.state =
        (error == ENOENT || error == ENOTDIR) ? DirectoryStatus::Missing : DirectoryStatus::Unreadable;
    status.error = error;
    status.reason = qt_error_string(error);
    return status;
}

DirectoryStatus readDirectoryNames(const QByteArray& directory, std::string& out,
                                   const std::function<bool(int, const dirent*)>& keep)
{
    out.clear();
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        return DirectoryStatus::fromError(errno);
    const int fd = ::dirfd(dir);
    for (;;) {
        // readdir returns null both at the end and on failure; clearing errno first is the only
        // way to tell them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const int error = errno;
            ::closedir(dir);
            if (error == 0)
                return {};
            // A read that fails midway drops the names gathered so far, so out is empty.
            out.clear();
            return DirectoryStatus::fromError(error);
        }
        // Each kept name is stored with its terminating NUL: "a.exe" then "b.dll" make the 12
        // bytes "a.exe\0b.dll\0".
        if (keep(fd, entry))
            out.append(entry->d_name, std::strlen(entry->d_name) + 1);
    }
}

DirectoryStatus readProgramFileNames(const QString& directory, std::string& out)
{
    out.clear();
    // Nothing is opened, and the default status counts as listed.
    if (directory.isEmpty())
        return {};
    return readDirectoryNames(encodeFileName(directory), out, [](int fd, const dirent* entry) {
        const char* name = entry->d_name;
        if (!hasProgramExtension(name, std::strlen(name)))
            return false;
        // d_type decides without a stat; only links and entries of unknown type pay for an
        // fstatat.
        if (entry->d_type == DT_REG)
            return true;
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
            return false;
        // A link counts by what it points to.
        struct stat info;
        // Flags 0 follow the link relative to the directory's descriptor, so a broken link or a
        // link to a directory is dropped.
        return ::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
    });
}

std::vector<QString> decodeProgramFileNames(const std::string& names)
{
    std::vector<QString> out;
    const char* p = names.data();
    const char* const end = p + names.size();
    while (p < end) {
        // Names cannot hold a NUL, so each one ends exactly at its NUL, and p steps past it to the
        // next name.
        const std::size_t length = std::strlen(p);
        out.push_back(decodeFileName(QByteArray::fromRawData(p, qsizetype(length))));
        p += length + 1;
    }
    return out;
}

std::vector<QString> listProgramFiles(const QString& directory)
{
    std::string names;
    // The status is discarded, so a missing or unreadable directory lists as empty.
    readProgramFileNames(directory, names);
    return decodeProgramFileNames(names);
}

bool listingLess(const QString& a, const QString& b)
{
    // Case-folded order first: "a.exe" sorts before "B.exe", though 'B' is below 'a' in raw code.
    // Names equal apart from case fall back to raw order.
    const int folded = a.compare(b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return a < b;
}
