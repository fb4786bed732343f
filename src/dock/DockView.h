#pragma once

#include "dock/DockDragging.h"
#include "dock/DockDropping.h"
#include "dock/DockTheme.h"
#include "dock/Magnifier.h"
#include "dock/ThemeCatalog.h"
#include "dock/TileChanges.h"
#include "model/DockThemeID.h"
#include "ui/Clock.h"
#include "ui/View.h"

#include <QHash>
#include <QObject>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class DockModel;
class DockPointer;
namespace ui {
class Host;
}

using SizeCallback = std::function<void(const QSizeF&)>;
using RectCallback = std::function<void(const QRectF&)>;

// The area that counts as over the dock, as last reported. Not observed.
struct InteractiveRect {
    QRectF rect;
};

// The tiles' frames in "dockDrag" by tile id. Not observed.
struct ItemFrames {
    QHash<QString, QRectF> rects;
};

// What the model stores for a theme id, as its theme value is made from it.
ThemeInputs themeInputs(const DockModel& model, DockThemeID id);

// What a themed dock view keeps while its theme id stays the same.
struct ThemedDockState {
    double barHeight = 100;
    InteractiveRect interactiveRect;
    std::shared_ptr<Magnifier> magnifier = std::make_shared<Magnifier>();
    MagnificationDriver driver;
    ItemFrames frames;
    bool isDragging = false; // an in-dock drag or a settling icon
    std::optional<double> pointerX; // as the last evaluation saw it
    std::optional<QSizeF> size; // as last reported
    // The width the bar's background holds while magnifying, and the task
    // that makes it exact once the bar holds still.
    double barWidth = 0;
    ui::Task barRest;
    bool skippedMeasurement = false;
    ui::Task widthTask;
    // The in-dock drag and the drop of files from outside, with the bar's drop
    // delegate: made once, on the first build.
    std::shared_ptr<DockDragging> dragging;
    std::shared_ptr<DockDropping> dropping;
    ui::DropDelegate dropDelegate;
    // The model's tile signals split by tile, likewise.
    std::shared_ptr<TileChanges> changes;
    std::shared_ptr<ThemeSimulations> simulations; // likewise, from the environment's catalogue
    // Pointer moves drive the magnifier and a new layout, never this body.
    DockPointer* watchedPointer = nullptr;
    std::unique_ptr<QObject> pointerWatch;
};

// The dock view for one theme: the bar with its sections, dividers, chrome and
// pattern, the room above it, the slide, the magnification, and the three
// geometry reports to its maker.
class ThemedDockView {
public:
    ThemedDockView(DockModel& model, std::shared_ptr<const DockTheme> theme, SizeCallback onSizeChange,
        RectCallback onInteractiveRectChange, RectCallback onBarRectChange, bool fitsScreen);

    ui::View view() const;

    double tileSize() const;
    double growRoom() const;
    double labelRoom() const;

private:
    ui::View body(ui::Context& ctx) const;
    ui::View bar(ThemedDockState& st, const std::shared_ptr<ThemedDockState>& shared, double t, ui::Host& host) const;
    ui::View barChrome(
        ui::View content, double t, const std::shared_ptr<ThemedDockState>& shared, ui::Host& host) const;
    ui::View floatingIcon(const ThemedDockState& st, double t) const;
    DockSections sections(const ThemedDockState& st, double t) const;
    // Makes the drag and drop controllers and the tile signals once.
    void makeControllers(const std::shared_ptr<ThemedDockState>& st, ui::Host& host) const;
    // Runs the body again on the changes of what it reads of the model.
    void observeModel(ui::Context& ctx, ThemedDockState& st) const;
    void measureWidth(const std::shared_ptr<ThemedDockState>& st, ui::Host& host, double width) const;
    void followPointer(const std::shared_ptr<ThemedDockState>& st, ui::Host& host, DockPointer* pointer) const;
    // Takes the pointer's place into the state and the magnifier; true when the
    // magnified scales changed.
    bool trackPointer(ThemedDockState& st, ui::Host& host, std::optional<QPointF> location,
        const std::shared_ptr<ThemedDockState>& shared) const;

    DockModel* m_model;
    std::shared_ptr<const DockTheme> m_theme;
    SizeCallback m_onSizeChange;
    RectCallback m_onInteractiveRectChange;
    RectCallback m_onBarRectChange;
    bool m_fitsScreen;
};

// The root of the dock: the themed view of the model's current theme. The
// live dock fits the screen; the settings preview does not.
class DockView {
public:
    DockView(DockModel& model, SizeCallback onSizeChange, RectCallback onInteractiveRectChange,
        RectCallback onBarRectChange, bool fitsScreen);

    ui::View view() const;
    // The themed view of one theme id, as the root shows it for that id.
    ui::View themed(DockThemeID id) const;

    // Shows the dock in a host: the pointer goes into the environment. A new
    // theme, new screens or the pointer's control state rebuild it; the views
    // observe the rest of the model themselves.
    void show(ui::Host& host, DockPointer& pointer) const;
    static void show(ui::Host& host, DockPointer& pointer, DockModel& model, std::function<ui::View()> content);

private:
    DockModel* m_model;
    SizeCallback m_onSizeChange;
    RectCallback m_onInteractiveRectChange;
    RectCallback m_onBarRectChange;
    bool m_fitsScreen;
};
