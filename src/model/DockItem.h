#pragma once

#include "model/FolderSort.h"

#include <QString>
#include <QUrl>

#include <optional>

class FileOperations;

// Tile ids and names compare as Unicode text under canonical equivalence,
// case-sensitively; ids are kept in composed (NFC) form so that maps and
// sets keyed by them agree with that comparison.
namespace TileText {
QString canonical(const QString& text);
bool equal(const QString& a, const QString& b);
} // namespace TileText

// One tile of the dock.
struct DockItem {
    class Kind {
    public:
        enum class Case : quint8 { trash, app, folder, file, link, spacer, window };

        static Kind trash(bool isFull) { return Kind(Case::trash, isFull); }
        static Kind app() { return Kind(Case::app); }
        static Kind folder() { return Kind(Case::folder); }
        static Kind file() { return Kind(Case::file); }
        static Kind link() { return Kind(Case::link); }
        static Kind spacer() { return Kind(Case::spacer); }
        static Kind window() { return Kind(Case::window); }

        Case value() const { return m_case; }
        // Only the Trash can be full.
        bool isFull() const { return m_isFull; }
        bool operator==(const Kind& other) const = default;

    private:
        explicit Kind(Case c, bool isFull = false)
            : m_case(c)
            , m_isFull(c == Case::trash && isFull)
        {
        }
        Case m_case;
        bool m_isFull;
    };

    QString id;
    Kind kind = Kind::app();
    QString name;
    std::optional<QUrl> url;
    bool isRunning = false;
    // Only on the tile of a separately launched instance ("pid-" id).
    std::optional<qint32> processID;
    bool showsAsStack = false;
    FolderSort stackSort = FolderSort::dateAdded;
    FolderView stackView = FolderView::automatic;
    qint64 contentStamp = 0;

    DockItem() = default;
    DockItem(QString id, Kind kind, QString name, std::optional<QUrl> url)
        : id(std::move(id))
        , kind(kind)
        , name(std::move(name))
        , url(std::move(url))
    {
    }

    // The tile id of a URL: a file URL's standardized path with symbolic
    // links resolved (on the Mac the URL names), any other URL's absolute
    // string as it is. (Named idFor because `id` is the field.)
    static QString idFor(const QUrl& url, const FileOperations& files);
    // The same, for a URL that came as text: any other URL keeps the text
    // exactly as given (QUrl would lower-case the scheme and host and
    // change escapes, and the macOS Dock keys its tiles by the text).
    static QString idFor(const QUrl& url, const QString& absoluteString, const FileOperations& files);
    // The id of a URL whose links are already resolved, or that has none.
    static QString idForResolved(const QUrl& url);

    // All ten fields; ids and names under canonical equivalence.
    bool operator==(const DockItem& other) const;
};
