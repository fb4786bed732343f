#pragma once

#include "platform/IconSource.h"

#include <QHash>

class SimPlaces;

// The simulated Mac's icons: an application's own icon from its bundle, and
// drawn generic icons for the rest. Drawn icons are made once and kept.
class SimIconSource : public IconSource {
public:
    explicit SimIconSource(const SimPlaces& places)
        : m_places(places)
    {
    }

    QImage iconForFile(const QString& path) const override;
    QImage iconForContentType(ContentType type) const override;
    std::optional<QImage> namedImage(SystemImage image) const override;

    // The bundle's own icon (Contents/Resources/<CFBundleIconFile>), when it
    // has a readable one.
    static std::optional<QImage> bundleIcon(const QString& bundlePath);

private:
    QImage documentIcon(const QString& extension) const;

    const SimPlaces& m_places;
    mutable QHash<QString, QImage> m_drawn;
};
