#pragma once

#include "ui/View.h"

#include <QPointF>

#include <functional>
#include <optional>

using PointerAction = std::function<void(std::optional<QPointF>)>;

// A clear view that takes no hits and calls `action` with the environment's
// DockPointer location each time it changes; not for the location it finds
// when first shown. Themes put it behind the views that follow the pointer.
ui::View PointerWatcher(PointerAction action);

// Puts a PointerWatcher with `action` behind `view`, centred.
ui::View onPointerChange(const ui::View& view, PointerAction action);
