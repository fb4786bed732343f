#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// How a folder stack is ordered. Stored by its raw name.
class FolderSort {
public:
    enum Value : quint8 { name, dateAdded, dateModified, dateCreated, kind };

    constexpr FolderSort(Value value = dateAdded)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    static std::optional<FolderSort> fromRawValue(const QString& raw);
    // The macOS Dock's stack "arrangement" code: 1 name ... 5 kind.
    static std::optional<FolderSort> fromSortCode(std::optional<qint64> code);
    static const QList<FolderSort>& allCases();

private:
    Value m_value;
};

// How a folder stack opens. Stored by its raw name.
class FolderView {
public:
    enum Value : quint8 { grid, list, automatic };

    constexpr FolderView(Value value = automatic)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    static std::optional<FolderView> fromRawValue(const QString& raw);
    static const QList<FolderView>& allCases();

private:
    Value m_value;
};

class FileOperations;

// Names in the Finder's order: by the language's rules, case-insensitive,
// digit runs by value ("a2" before "a10"). Negative, zero or positive.
int finderCompare(QStringView a, QStringView b);

// A folder's visible entries (shallow, hidden ones skipped) in the order of
// `sort`, at most `limit` of them. An unreadable folder gives nothing.
QList<QUrl> folderContents(const QUrl& folder, FolderSort sort, int limit, const FileOperations& files);

// The entries in the order `sort` defines; stable, so equal keys keep their
// incoming order. Attributes that cannot be read sort as the oldest date or
// the empty type description.
QList<QUrl> sortFolderEntries(const QList<QUrl>& entries, FolderSort sort, const FileOperations& files);
