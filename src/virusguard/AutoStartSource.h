#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// One entry of an auto-start place outside the registry store: a file that
// starts a program, a line of a file, or a value of a Wine registry key.
struct AutoStartItem
{
    enum class Kind
    {
        File,      // the whole file is the entry; removed by moving it away
        Line,      // one line of a file; removed by commenting it out
        WineValue, // a value of a key in a Wine prefix's registry
    };

    QString id;         // what the baseline compares
    QString name;       // shown as the entry name
    QString data;       // shown as the entry data: the command it starts
    qint64 cutFrom = 0; // the whole length when data holds only the start of a longer text
    QString keyClass;   // tells the place apart: "XDG-AUTOSTART", "WINE-CURRENT-USER", ...
    QString location;   // the directory, file or key that holds the entry
    QString program;    // the program the entry starts, as written (its command's first word)
    Kind kind = Kind::File;
    QString file;    // the file that is (or holds) the entry
    QString line;    // Line: the line as it is written in file, blanks around it included
    QString wineKey; // WineValue: the key as `wine reg` names it, e.g. HKCU\Software\...

    // Of a new entry: program found on PATH, links resolved (see
    // AutoStartFiles::programPath()); filled where the place is read.
    QString programPath;
};

// What became of a removal.
struct AutoStartRemoval
{
    enum Status
    {
        Removed, // done
        Failed,  // not done; reason says why
        Started, // a helper program is doing it; the callback tells the outcome
    };
    Status status = Failed;
    QString reason; // Failed: why
    QString keptAt; // Removed File entries: where the file was moved to
};

// A place where programs register to start again: lists its entries, removes
// one, and says where it lives. entries() and problem() run on the place's
// reader thread; the rest on the thread that made the place.
class AutoStartSource
{
public:
    using Done = std::function<void(const AutoStartRemoval&)>;

    virtual ~AutoStartSource() = default;

    // The Options switch (WatchSwitches) that turns this place on and off.
    virtual QString settingName() const = 0;
    // The entries as they are now, re-read only when something under the
    // place changed since the last call. Nothing while the place cannot be
    // listed (a helper program did not answer). May wait on the file system
    // as long as it takes: called on a reader thread of the place's own, one
    // call at a time, never on the thread that shows the window.
    virtual const std::optional<QList<AutoStartItem>>& entries() = 0;
    // Why the last entries() did not see the whole place (a file too big to
    // check to its end); empty when it did. Called right after entries(), on
    // its thread.
    virtual QString problem() const { return QString(); }
    // Removes item. A Started result is followed by one call of done (unless
    // the source is destroyed first); other results call done never.
    virtual AutoStartRemoval remove(const AutoStartItem& item, const Done& done) = 0;
    // The directories and files this place is made of, for the user.
    virtual QStringList places() const = 0;
};
