/*
 * Keeps System-Guard's listing and baseline. The directory is read in one of two ways: refresh
 * reads it on the calling thread, while the static look reads it on another thread against a
 * snapshot of the baseline, and take installs what look found. Both compare the raw bytes first
 * and decode only when they changed. The baseline set hashes and compares names through
 * FoldedReader, so lookups ignore letter case. The sorted listing and newNames are built lazily
 * and cached until the listing or the baseline changes, and addToBaseline copies the set first
 * when a look still shares it.
 */
#include "systemguard/SystemDirScanner.h"

#include "text/DisplayText.h"

#include <algorithm>

namespace {
// Walks a text code point by code point, folding letter case.
class FoldedReader
{
public:
    explicit FoldedReader(const QString& text)
        : m_p(reinterpret_cast<const char16_t*>(text.constData())), m_end(m_p + text.size())
    {
    }
    bool atEnd() const { return m_p == m_end; }
    char32_t next()
    {
        // Fast path for ASCII: below 0x80 only A to Z change, by adding 32 ('A' 0x41 becomes 'a'
        // 0x61), with no table lookup.
        const char16_t unit = *m_p++;
        if (unit < 0x80)
            return (unit >= u'A' && unit <= u'Z') ? char32_t(unit + 32) : char32_t(unit);
        char32_t code = unit;
        // A surrogate pair is joined into one code point before folding; an unpaired surrogate is
        // folded on its own.
        if (QChar::isHighSurrogate(unit) && m_p != m_end && QChar::isLowSurrogate(*m_p))
            code = QChar::surrogateToUcs4(unit, *m_p++);
        return QChar::toCaseFolded(code);
    }

private:
    const char16_t* m_p;
    const char16_t* m_end;
};
} // namespace

std::size_t SystemDirScanner::FoldedHash::operator()(const QString& text) const
{
    // Hashes folded code points rather than UTF-16 units, so "A.EXE" and "a.exe" hash alike, which
    // FoldedEqual needs.
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    FoldedReader reader(text);
    while (!reader.atEnd()) {
        hash ^= reader.next();
        hash *= 1099511628211ull;
    }
    return std::size_t(hash);
}

bool SystemDirScanner::FoldedEqual::operator()(const QString& a, const QString& b) const
{
    FoldedReader x(a);
    FoldedReader y(b);
    while (!x.atEnd() && !y.atEnd()) {
        if (x.next() != y.next())
            return false;
    }
    // Both readers must run out together, so "a.exe" differs from "a.exe1" even though one is a
    // prefix of the other.
    return x.atEnd() && y.atEnd();
}

bool SystemDirScanner::refresh(const QString& directory)
{
    // Most polls find the directory as it was: then only the raw names are
    // read and compared, and nothing is decoded or looked up again.
    m_status = readProgramFileNames(directory, m_scratch);
    // Equal raw buffers mean the same names in the same order, so the decoded listing and the
    // caches stay as they are.
    if (m_scratch == m_raw)
        return false;
    // Swapping rather than copying keeps both buffers' capacity for the next read.
    m_raw.swap(m_scratch);
    m_listing = decodeProgramFileNames(m_raw);
    m_sortedValid = false;
    m_newValid = false;
    return true;
}

SystemDirScanner::Look SystemDirScanner::look(const QString& directory,
                                              const std::shared_ptr<const Known>& known, std::size_t most)
{
    Look out;
    // Static, it touches no member, so it can run on a reader thread while the scanner changes; it
    // reads only the snapshot it is given.
    out.status = readProgramFileNames(directory, out.raw);
    out.listing = decodeProgramFileNames(out.raw);
    for (const QString& name : out.listing) {
        if (known->count(name) == 0)
            out.fresh.push_back(name);
    }
    std::sort(out.fresh.begin(), out.fresh.end(), listingLess);
    // Facts are read only for the first most fresh names in sorted order. With most 1 and fresh
    // {"c.dll", "A.exe"}, only A.exe gets facts.
    for (std::size_t i = 0; i < out.fresh.size() && i < most; ++i)
        out.facts.insert(out.fresh[i], readFileFacts(encodeFileName(directory + out.fresh[i])));
    return out;
}

bool SystemDirScanner::take(Look& look)
{
    // The status is taken even when the names are unchanged. An empty directory that becomes
    // unreadable still lists as empty, but its status now says why.
    m_status = look.status;
    if (look.raw == m_raw)
        return false;
    // After the swap look.raw holds the old names; the look is consumed.
    m_raw.swap(look.raw);
    m_listing = std::move(look.listing);
    m_sortedValid = false;
    m_newValid = false;
    return true;
}

void SystemDirScanner::clearListing()
{
    m_status = DirectoryStatus();
    m_raw.clear();
    m_listing.clear();
    m_sorted.clear();
    // An empty listing is already sorted, so the cache counts as valid.
    m_sortedValid = true;
    m_newValid = false;
}

const std::vector<QString>& SystemDirScanner::listing() const
{
    if (!m_sortedValid) {
        // Sorts a copy, so m_listing keeps the directory's order for newNames.
        m_sorted = m_listing;
        std::sort(m_sorted.begin(), m_sorted.end(), listingLess);
        m_sortedValid = true;
    }
    return m_sorted;
}

void SystemDirScanner::takeBaseline()
{
    for (const QString& name : listing())
        addToBaseline(name);
}

void SystemDirScanner::clearBaseline()
{
    m_baseline.clear();
    m_known = std::make_shared<Known>();
    baselineChanged();
}

void SystemDirScanner::addToBaseline(const QString& name)
{
    m_baseline.append(name);
    // More than one owner means a look holds the snapshot from known(). Copying first leaves that
    // read's set untouched.
    if (m_known.use_count() > 1)
        m_known = std::make_shared<Known>(*m_known);
    // Only a name not yet in the set makes the cached new names stale.
    if (m_known->insert(name).second)
        baselineChanged();
}

bool SystemDirScanner::inBaseline(const QString& name) const
{
    return m_known->count(name) != 0;
}

std::vector<QString> SystemDirScanner::newNames() const
{
    // Hands out a copy of the cache, which stays valid until the listing or the baseline changes.
    if (m_newValid)
        return m_new;
    // Only the new names are put in order; the whole listing is sorted only
    // when someone asks for it.
    m_new.clear();
    for (const QString& name : m_listing) {
        if (!inBaseline(name))
            m_new.push_back(name);
    }
    std::sort(m_new.begin(), m_new.end(), listingLess);
    m_newValid = true;
    return m_new;
}
