#include "model/FolderSort.h"

#include "platform/FileOperations.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QMimeDatabase>

#include <algorithm>
#include <array>

QString FolderSort::rawValue() const
{
    switch (m_value) {
    case name:
        return QStringLiteral("name");
    case dateAdded:
        return QStringLiteral("dateAdded");
    case dateModified:
        return QStringLiteral("dateModified");
    case dateCreated:
        return QStringLiteral("dateCreated");
    case kind:
        return QStringLiteral("kind");
    }
    return {};
}

std::optional<FolderSort> FolderSort::fromRawValue(const QString& raw)
{
    for (FolderSort sort : allCases())
        if (sort.rawValue() == raw)
            return sort;
    return std::nullopt;
}

std::optional<FolderSort> FolderSort::fromSortCode(std::optional<qint64> code)
{
    if (!code || *code < 1 || *code > 5)
        return std::nullopt;
    return allCases().at(int(*code - 1));
}

const QList<FolderSort>& FolderSort::allCases()
{
    static const QList<FolderSort> cases { name, dateAdded, dateModified, dateCreated, kind };
    return cases;
}

QString FolderView::rawValue() const
{
    switch (m_value) {
    case grid:
        return QStringLiteral("grid");
    case list:
        return QStringLiteral("list");
    case automatic:
        return QStringLiteral("automatic");
    }
    return {};
}

std::optional<FolderView> FolderView::fromRawValue(const QString& raw)
{
    for (FolderView view : allCases())
        if (view.rawValue() == raw)
            return view;
    return std::nullopt;
}

const QList<FolderView>& FolderView::allCases()
{
    static const QList<FolderView> cases { grid, list, automatic };
    return cases;
}

namespace {

struct Entry {
    QUrl url;
    QString fileName;
    QDateTime date; // the date the sort names; invalid when unreadable
    QString description; // localized type description
};

QString typeDescription(const QString& fileName, const FileAttributes& info)
{
    if (info.isDirectory)
        return fileName.endsWith(QLatin1String(".app")) ? QStringLiteral("Application") : QStringLiteral("Folder");
    static const QMimeDatabase mimes;
    return mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).comment();
}

QDateTime dateOf(const FileAttributes& info, FolderSort sort)
{
    switch (sort) {
    case FolderSort::dateAdded:
        // No "added to folder" date here: the status change time moves when
        // an entry is moved or copied in, which is the closest stand-in.
        return info.statusChanged;
    case FolderSort::dateModified:
        return info.modified;
    case FolderSort::dateCreated:
        return info.created;
    default:
        return {};
    }
}

QLocale finderLocale()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Finder order: locale-aware, case-insensitive, digit runs by value.
QCollator& finderCollator()
{
    static QCollator collator = [] {
        QCollator c(finderLocale());
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

// The collator's order of the printable ASCII characters in English: spaces
// and punctuation, then digit runs, then letters, capitals level with small
// ones. Names made of these alone are compared without it, which keeps the
// collation library's code and tables out of memory for the common case.
constexpr char16_t plainPunctuation[] = u" _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

int plainRank(char16_t c)
{
    static const auto ranks = [] {
        std::array<qint8, 128> r {};
        r.fill(-1);
        qint8 next = 0;
        for (const char16_t* p = plainPunctuation; *p; ++p)
            r[*p] = next++;
        for (char16_t d = u'0'; d <= u'9'; ++d)
            r[d] = next;
        ++next;
        for (char16_t l = u'a'; l <= u'z'; ++l, ++next)
            r[l] = r[l - u'a' + u'A'] = next;
        return r;
    }();
    return c < ranks.size() ? ranks[c] : -1;
}

bool isPlainDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Nothing when either name holds a character outside the table.
std::optional<int> plainCompare(QStringView a, QStringView b)
{
    const int digitRank = plainRank(u'0');
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const int ra = plainRank(a[i].unicode()), rb = plainRank(b[j].unicode());
        if (ra < 0 || rb < 0)
            return std::nullopt;
        if (ra != rb)
            return ra < rb ? -1 : 1;
        if (ra != digitRank) {
            ++i;
            ++j;
            continue;
        }
        // Digit runs by value: leading zeros count for nothing, then the longer
        // run is the larger number, then digit by digit.
        qsizetype ea = i, eb = j;
        while (ea < a.size() && isPlainDigit(a[ea]))
            ++ea;
        while (eb < b.size() && isPlainDigit(b[eb]))
            ++eb;
        while (i + 1 < ea && a[i] == u'0')
            ++i;
        while (j + 1 < eb && b[j] == u'0')
            ++j;
        // The collator splits very long runs; leave those to it.
        if (ea - i > 64 || eb - j > 64)
            return std::nullopt;
        if (ea - i != eb - j)
            return ea - i < eb - j ? -1 : 1;
        for (; i < ea; ++i, ++j) {
            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
        }
    }
    for (qsizetype k = i; k < a.size(); ++k) {
        if (plainRank(a[k].unicode()) < 0)
            return std::nullopt;
    }
    for (qsizetype k = j; k < b.size(); ++k) {
        if (plainRank(b[k].unicode()) < 0)
            return std::nullopt;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

int finderCompare(QStringView a, QStringView b)
{
    // Other languages may order even plain letters their own way.
    static const bool english = finderLocale().language() == QLocale::English;
    if (english) {
        if (const auto plain = plainCompare(a, b))
            return *plain;
    }
    const int order = finderCollator().compare(a, b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

QList<QUrl> sortFolderEntries(const QList<QUrl>& urls, FolderSort sort, const FileOperations& files)
{
    QList<Entry> entries;
    entries.reserve(urls.size());
    for (const QUrl& url : urls) {
        const QString path = QDir::cleanPath(url.toLocalFile());
        Entry e { url, url.isLocalFile() ? path.section(u'/', -1) : QString(), {}, {} };
        const FileAttributes info
            = url.isLocalFile() && sort != FolderSort::name ? files.attributes(path) : FileAttributes();
        if (info.exists) {
            if (sort == FolderSort::kind)
                e.description = typeDescription(e.fileName, info).normalized(QString::NormalizationForm_C);
            else if (sort != FolderSort::name)
                e.date = dateOf(info, sort);
        }
        if (sort == FolderSort::kind)
            e.fileName = e.fileName.normalized(QString::NormalizationForm_C);
        entries.append(e);
    }

    switch (sort) {
    case FolderSort::name: {
        std::stable_sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return finderCompare(a.fileName, b.fileName) < 0; });
        break;
    }
    case FolderSort::kind:
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.description != b.description)
                return a.description < b.description;
            return a.fileName < b.fileName;
        });
        break;
    default:
        // Newest first; an entry without the date is of the distant past.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (!a.date.isValid())
                return false;
            if (!b.date.isValid())
                return true;
            return a.date > b.date;
        });
        break;
    }

    QList<QUrl> out;
    out.reserve(entries.size());
    for (const Entry& e : entries)
        out.append(e.url);
    return out;
}

QList<QUrl> folderContents(const QUrl& folder, FolderSort sort, int limit, const FileOperations& files)
{
    if (limit <= 0 || !folder.isLocalFile())
        return {};
    const QString path = QDir::cleanPath(folder.toLocalFile());
    if (!files.attributes(path).isDirectory)
        return {};
    const auto names = files.contentsOfDirectory(path);
    if (!names)
        return {};
    // Hidden entries stay out; broken links are still entries.
    QList<QUrl> urls;
    urls.reserve(names->size());
    const QString prefix = path.endsWith(u'/') ? path : path + u'/';
    for (const QString& name : *names)
        if (!name.startsWith(u'.'))
            urls.append(QUrl::fromLocalFile(prefix + name));
    QList<QUrl> sorted = sortFolderEntries(urls, sort, files);
    if (sorted.size() > limit)
        sorted.resize(limit);
    return sorted;
}
