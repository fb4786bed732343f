#pragma once

#include "dock/DockTheme.h"
#include "ui/View.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DockModel;

// One entry of the divider's menu.
struct DividerMenuItem {
    enum class Case : quint8 { hiding, separator, settings, quit };
    Case value = Case::separator;
    bool isOn = false; // hiding: auto-hide is on now

    static DividerMenuItem hiding(bool isOn) { return { Case::hiding, isOn }; }
    static DividerMenuItem separator() { return { Case::separator, false }; }
    static DividerMenuItem settings() { return { Case::settings, false }; }
    static DividerMenuItem quit() { return { Case::quit, false }; }
    QString title() const;
    bool operator==(const DividerMenuItem&) const = default;
};

// The divider between two sections: the theme's separator, and a control that
// resizes the dock by dragging (Option snaps to the standard sizes) and offers
// hiding, the settings and quitting. Inert in the settings preview.
class DockDivider {
public:
    static constexpr double standardSizes[] = { 20, 32, 48, 64, 96, 128 };

    struct DragStart {
        double mouseY = 0; // screen height, growing upwards
        double iconSize = 0; // the size shown when the drag began
        bool moved = false;
    };

    // The tile size the bar shows: max(20, min(iconSize, maxFittingIconSize)).
    static double shownSize(const DockModel& model);
    // With Option the nearest standard size (ties to the smaller), else clamped
    // to 20...128; then rounded to a whole point.
    static double candidate(double raw, bool option);
    // One change of a resize drag at screen height y: the size to store, if any.
    // A press that has not moved stores nothing.
    static std::optional<double> resizeStep(
        std::optional<DragStart>& start, double y, bool option, const DockModel& model);

    static QList<DividerMenuItem> menuItems(const DockModel& model);
    // `terminate` stands for asking the application to quit; by default it does.
    static void perform(const DividerMenuItem& item, DockModel& model, const std::function<void()>& terminate = {});

    // Reads isDockPreview and the DockPointer from the environment.
    static ui::View view(DockModel& model, std::shared_ptr<const DockTheme> theme);
};
