/*
 * Shows a file-open dialog from Windows-style arguments: flag bits, a "Description|pattern" filter
 * string and a 1-based filter index. ShowOpenDialog first merges the bool fields into the flags
 * and turns the filter string into pairs, then into Qt name filters. It then runs a Qt-drawn
 * QFileDialog subclass that completes a typed name lacking an extension. On success it writes the
 * full path, bare name, flags, chosen filter and read-only bit back into the same struct. On
 * cancel, fail() clears every result.
 */
#include "ui/CommonDialog.h"
#include "ui/WindowPlace.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {
// Bit values of args.flags that ShowOpenDialog sets, tests or clears.
constexpr std::uint32_t OFN_READONLY = 0x1;
constexpr std::uint32_t OFN_HIDEREADONLY = 0x4;
constexpr std::uint32_t OFN_ENABLEHOOK = 0x20;
constexpr std::uint32_t OFN_ENABLETEMPLATE = 0x40;
constexpr std::uint32_t OFN_ALLOWMULTISELECT = 0x200;
constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;

// "Desc|pat|Desc|pat" -> (description, pattern) pairs; ':' separates too.
QList<QPair<QString, QString>> filterPairs(const QString& filter)
{
    QString text = filter;
    // ':' becomes '|' first, so both separate. A trailing description without a pattern is
    // dropped: "A|*.a|B" gives one pair.
    text.replace(QLatin1Char(':'), QLatin1Char('|'));
    const QStringList parts = text.split(QLatin1Char('|'));
    QList<QPair<QString, QString>> pairs;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        pairs.append({parts[i], parts[i + 1]});
    return pairs;
}

// Qt reads a filter's patterns from its last parentheses. Each pattern is
// offered in upper and lower case too, since file names here are
// case-sensitive but the patterns are meant not to be.
QString qtFilter(const QPair<QString, QString>& pair)
{
    QStringList patterns;
    // Patterns are split on ';', empty ones are skipped, and each case variant is added once:
    // "*.WAV" gives "*.WAV *.wav", because the upper-case form is a duplicate.
    for (const QString& p : pair.second.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        for (const QString& v : {p, p.toLower(), p.toUpper()})
            if (!patterns.contains(v))
                patterns.append(v);
    }
    // A description that already names its patterns ("WAV Files (*.WAV)")
    // shows them once.
    QString description = pair.first;
    static const QRegularExpression named(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    // A trailing parenthesised group is removed, so "WAV Files (*.WAV)" with "*.WAV" becomes "WAV
    // Files (*.WAV *.wav)".
    description.remove(named);
    return description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// A name typed without an extension opens the file with the default
// extension in whatever letter case the file has ("alarm" finds alarm.wav
// for the extension "WAV").
class OpenDialog : public QFileDialog
{
public:
    OpenDialog(QWidget* owner, const QString& title, const QString& dir, const QString& ext)
        : QFileDialog(owner, title, dir), m_ext(ext)
    {
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        // The completion runs only for a single name that does not exist and has no suffix. The
        // extension is tried as given, then lower case, then upper case; the first existing file
        // wins, and with none the name is accepted as typed.
        if (!m_ext.isEmpty() && files.size() == 1) {
            const QFileInfo typed(files.constFirst());
            if (!typed.exists() && typed.suffix().isEmpty()) {
                for (const QString& ext : {m_ext, m_ext.toLower(), m_ext.toUpper()}) {
                    const QString candidate = typed.filePath() + QLatin1Char('.') + ext;
                    if (QFileInfo(candidate).isFile()) {
                        selectFile(candidate);
                        break;
                    }
                }
            }
        }
        QFileDialog::accept();
    }

private:
    QString m_ext;
};

bool fail(OpenDialogArgs& args)
{
    // Clears every output and sets filterIndex to -1; the false return lets callers write "return
    // fail(args)".
    args.fileName.clear();
    args.fileTitle.clear();
    args.flags = 0;
    args.filterIndex = -1;
    args.filter.clear();
    return false;
}
} // namespace

bool ShowOpenDialog(OpenDialogArgs& args)
{
    // Hook and template bits are never written back. Bits already in args.flags count as if their
    // bool field were set.
    std::uint32_t flags = args.flags & ~(OFN_ENABLEHOOK | OFN_ENABLETEMPLATE);
    if (args.fileMustExist)
        flags |= OFN_FILEMUSTEXIST;
    if (args.multiSelect)
        flags |= OFN_ALLOWMULTISELECT;
    if (args.readOnly)
        flags |= OFN_READONLY;
    if (args.hideReadOnly)
        flags |= OFN_HIDEREADONLY;

    const auto pairs = filterPairs(args.filter);
    QStringList filters;
    for (const auto& pair : pairs)
        filters.append(qtFilter(pair));

    // Taken from the merged flags, so either args.fileMustExist or the bit passed in flags makes
    // the file required.
    const bool mustExist = (flags & OFN_FILEMUSTEXIST) != 0;
    if (args.owner)
        refreshWindowPlace(args.owner->window()); // the dialog is centred on it
    // The default extension goes to OpenDialog only when the file must exist. Otherwise
    // setDefaultSuffix appends it instead.
    OpenDialog dialog(args.owner, args.title, args.initialDir, mustExist ? args.defaultExt : QString());
    dialog.setObjectName(QStringLiteral("ShowOpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex is 1-based and clamped: 0 or -1 selects the first filter, and 5 with three
        // filters selects the third.
        const int index = qBound(1, args.filterIndex, int(filters.size()));
        dialog.selectNameFilter(filters[index - 1]);
    }
    if (!args.defaultExt.isEmpty() && !mustExist)
        dialog.setDefaultSuffix(args.defaultExt);
    if (!args.fileName.isEmpty())
        dialog.selectFile(args.fileName);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return fail(args);
    const QString chosen = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    // Checked again after the dialog; isFile also rejects a directory.
    if ((flags & OFN_FILEMUSTEXIST) && !QFileInfo(chosen).isFile())
        return fail(args);

    args.fileName = chosen;
    args.fileTitle = QFileInfo(chosen).fileName();
    args.flags = flags;
    // The chosen filter is found by exact match in the built list. With no match, filterIndex
    // keeps its input value and args.filter stays as given.
    const int chosenFilter = int(filters.indexOf(dialog.selectedNameFilter()));
    args.filterIndex = chosenFilter >= 0 ? chosenFilter + 1 : args.filterIndex;
    if (chosenFilter >= 0)
        args.filter = pairs[chosenFilter].first + QLatin1Char('|') + pairs[chosenFilter].second;
    // Reports the read-only bit of the merged flags, so it is true if it was passed in either way.
    args.readOnly = (flags & OFN_READONLY) != 0;
    return true;
}
