#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// Kinds of item whose generic icon the system can give.
enum class ContentType { folder, document, applicationBundle, internetLocation, volume };

// Icons the system has by name.
enum class SystemImage { trashFull, trashEmpty };

// The system's icons. Images are square, 256 x 256 pixels, with alpha.
class IconSource {
public:
    IconSource() = default;
    // A copy is a source of its own, with an identity of its own.
    IconSource(const IconSource&) { }
    IconSource& operator=(const IconSource&) { return *this; }
    virtual ~IconSource() = default;
    // Names this source for the life of the process and is never given to
    // another, so what is kept for it cannot reach a source made later at
    // the same address.
    quint64 identity() const { return m_identity; }

    // The icon the file manager shows for the file at the path: an
    // application's own icon (the generic application icon when it has none),
    // a folder, a document, a volume. A missing file gives a document icon.
    virtual QImage iconForFile(const QString& path) const = 0;
    // The generic icon of a kind. The same image every time, so a file's icon
    // that is this icon renders identically.
    virtual QImage iconForContentType(ContentType type) const = 0;
    // A named system image, when the system has it.
    virtual std::optional<QImage> namedImage(SystemImage image) const = 0;
    // Reads the file's own icon again, for a holder that lets go of its pixels
    // between uses. The reader needs nothing else alive; empty when the icon
    // cannot be read again that way.
    virtual std::function<QImage()> iconReaderForFile(const QString& path) const
    {
        Q_UNUSED(path);
        return {};
    }
    // The same for the generic icon of a kind and for a named image.
    virtual std::function<QImage()> iconReaderForContentType(ContentType type) const
    {
        Q_UNUSED(type);
        return {};
    }
    virtual std::function<QImage()> namedImageReader(SystemImage image) const
    {
        Q_UNUSED(image);
        return {};
    }

private:
    static quint64 nextIdentity()
    {
        static std::atomic<quint64> next { 1 };
        return next++;
    }
    quint64 m_identity = nextIdentity();
};
