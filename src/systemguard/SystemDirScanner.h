#pragma once

#include "systemguard/SystemDir.h"
#include "systemguard/SystemGuardReport.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// System-Guard's working lists: the listing of the watched directory and the
// baseline of names already known. Membership in the baseline is the whole
// name, letter case ignored, looked up in a hash set so a poll over a large
// directory costs little more than reading it. Names are the lossless texts
// of SystemDir.h: two raw names that differ are two names here.
class SystemDirScanner
{
    struct FoldedHash
    {
        std::size_t operator()(const QString& text) const;
    };
    // Both compare code point by code point after simple case folding, so
    // names equal here always hash alike.
    struct FoldedEqual
    {
        bool operator()(const QString& a, const QString& b) const;
    };

public:
    using Known = std::unordered_set<QString, FoldedHash, FoldedEqual>;

    // One read of the directory, made where the file system may hang.
    struct Look
    {
        DirectoryStatus status;
        std::string raw;                 // the names as read, NUL-separated
        std::vector<QString> listing;    // decoded, as the directory gave them
        std::vector<QString> fresh;      // not in the baseline it was given, in listing order
        QHash<QString, FileFacts> facts; // of the first fresh names, up to the number asked
    };
    // Reads directory and looks at the first most names it holds that
    // known does not.
    static Look look(const QString& directory, const std::shared_ptr<const Known>& known, std::size_t most);
    // The baseline as it is now, for look(); later changes do not touch it.
    std::shared_ptr<const Known> known() const { return m_known; }
    // Takes the listing a look read. True when it differs from the previous.
    bool take(Look& look);

    // Reads the listing of directory again (an empty path lists nothing).
    // True when it differs from the previous listing. A directory that is
    // missing or cannot be read lists as empty; directoryStatus() then says
    // why, until a refresh lists it again.
    bool refresh(const QString& directory);
    // What the last refresh found; listed before the first.
    const DirectoryStatus& directoryStatus() const { return m_status; }
    // Empties the listing; the status becomes listed.
    void clearListing();
    // The listing in its fixed order (by name).
    const std::vector<QString>& listing() const;

    // The baseline becomes the current listing, in listing order.
    void takeBaseline();
    void clearBaseline();
    void addToBaseline(const QString& name);
    bool inBaseline(const QString& name) const;
    // Every name appended, in the order they were appended.
    const QStringList& baseline() const { return m_baseline; }

    // Names of the listing that are not in the baseline, in listing order.
    std::vector<QString> newNames() const;

private:
    void baselineChanged() { m_newValid = false; }

    DirectoryStatus m_status;
    std::string m_raw;                     // the listing's names as read, NUL-separated
    std::string m_scratch;                 // the next reading, compared with m_raw
    std::vector<QString> m_listing;        // as the directory gave it
    mutable std::vector<QString> m_sorted; // m_listing in listing order
    mutable bool m_sortedValid = true;
    QStringList m_baseline;
    // Copied before a change while a look holds it.
    std::shared_ptr<Known> m_known = std::make_shared<Known>();
    mutable std::vector<QString> m_new; // newNames() until the listing or the baseline changes
    mutable bool m_newValid = false;
};
