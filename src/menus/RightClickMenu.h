#pragma once

#include "ui/View.h"

#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
struct MenuAnchor;

using MakeMenu = std::function<std::unique_ptr<QMenu>()>;

// A menu host laid over a view: it takes only right presses and Control-left
// presses, and opens the menu that `makeMenu` builds centred above the view.
struct RightClickMenu {
    class MenuView {
    public:
        MakeMenu makeMenu; // empty: no menu
        double rise = 0;
        std::function<void(bool)> isOpen = [](bool) {};

        // Builds the menu and shows it; nothing without makeMenu. True when a
        // menu was shown (and has closed again).
        bool press();
        // Shows the menu and returns once it has closed.
        void popUp(QMenu& menu);
        // Where popUp puts the menu's top-left corner, in screen coordinates.
        QPoint popUpPosition(QMenu& menu) const;

        QRectF bounds; // in the host's coordinates, as last laid out
        QPointer<QWidget> host;

        // Tests look at each menu while it is on screen (and close it) here.
        static std::function<void(QMenu& menu, QPoint position)>& shownHook();
    };

    std::shared_ptr<MenuAnchor> anchor;
    double rise = 0;
    std::function<void(bool)> isOpen;
    MakeMenu makeMenu;

    ui::View view() const;
};

// A tile's weak link to its menu host, so its own gestures can open a menu there.
struct MenuAnchor {
    std::weak_ptr<RightClickMenu::MenuView> view;
};
