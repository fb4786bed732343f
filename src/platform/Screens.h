#pragma once

#include <QList>
#include <QObject>
#include <QRectF>

#include <optional>

// One display. Both rectangles are in global coordinates with the origin at
// the top-left corner of the primary screen, y growing downwards; the
// visible frame leaves out the menu bar (and a Dock that reserves space).
struct ScreenGeometry {
    QRectF frame;
    QRectF visibleFrame;
    bool operator==(const ScreenGeometry&) const = default;
};

// The displays attached to the Mac.
class Screens : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Screens() override = default;

    // The first is the primary screen, the one with the menu bar. May be
    // empty (no display at all).
    virtual QList<ScreenGeometry> screens() const = 0;
    // The screen with the key window; the primary screen when none has it.
    virtual std::optional<ScreenGeometry> mainScreen() const = 0;

    std::optional<ScreenGeometry> primaryScreen() const
    {
        const QList<ScreenGeometry> all = screens();
        if (all.isEmpty())
            return std::nullopt;
        return all.first();
    }

Q_SIGNALS:
    // A screen was added, removed, resized or its visible frame moved.
    void parametersChanged();
};
