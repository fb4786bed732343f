#pragma once

#include "platform/IconSource.h"

#include <QHash>

class SimPlaces;

// The simulated Mac's icons: an application's own icon from its bundle, and
// drawn generic icons for the rest. A drawn icon is kept while anyone holds
// it, so all its users share one image; once none does it goes, and is drawn
// again (the same pixels) when next asked for.
class SimIconSource : public IconSource {
public:
    explicit SimIconSource(const SimPlaces& places)
        : m_places(places)
    {
    }

    QImage iconForFile(const QString& path) const override;
    QImage iconForContentType(ContentType type) const override;
    std::optional<QImage> namedImage(SystemImage image) const override;
    // The icon iconForFile gives now, made again: an application's own read
    // from its bundle (the generic one if it can no longer be read), the
    // others drawn.
    std::function<QImage()> iconReaderForFile(const QString& path) const override;
    std::function<QImage()> iconReaderForContentType(ContentType type) const override;
    std::function<QImage()> namedImageReader(SystemImage image) const override;

    // The bundle's own icon (Contents/Resources/<CFBundleIconFile>), when it
    // has a readable one.
    static std::optional<QImage> bundleIcon(const QString& bundlePath);
    // The files the bundle's icon may be in, most likely first.
    static QStringList bundleIconFiles(const QString& bundlePath);

private:
    // What a file's icon is.
    struct Choice {
        enum Kind { application, trashFull, trashEmpty, volume, folder, internetLocation, document } kind;
        QString extension; // a document's
        QStringList bundleIconFiles; // an application's
    };
    Choice choose(const QString& path) const;
    QImage documentIcon(const QString& extension) const;
    template <typename Draw> QImage kept(const QString& key, Draw draw) const;

    const SimPlaces& m_places;
    mutable QHash<QString, QImage> m_drawn;
};
