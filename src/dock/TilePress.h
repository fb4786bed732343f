#pragma once

#include "model/DockModel.h"
#include "ui/Clock.h"

#include <QPointF>

#include <functional>
#include <memory>

// What a press on a tile becomes: a click, a hold that opens the tile's menu
// after 0.5 s, or an in-dock drag; every press marks the tile as just clicked
// for 10 s. The tile view owns one per tile, so its tasks end with the tile.
class TilePress {
public:
    struct Actions {
        std::function<ModifierFlags()> modifiers; // keys held now
        std::function<bool(ModifierFlags)> opensFolderMenu; // the click shows the folder's stack
        std::function<void()> popFolderMenu; // returns when the menu closes
        std::function<void(ModifierFlags)> click;
        std::function<bool()> popTileMenu; // through the anchor; returns when closed, true if shown
        std::function<void(QPointF, QPointF)> onDrag; // location, start ("dockDrag")
        std::function<void()> onDrop;
        std::function<void()> endPress; // the menu took the release: unpress the button
        std::function<void()> changed; // view state changed
    };

    static constexpr double holdDelay = 0.5;
    static constexpr double justClickedTime = 10;

    TilePress(ui::Clock& clock, bool isPreview, bool canDrag, Actions actions);
    TilePress(const TilePress&) = delete;
    TilePress& operator=(const TilePress&) = delete;

    // The tile view hands in its current inputs on every update.
    void update(bool isPreview, bool canDrag, Actions actions);

    void pressChanged(bool pressed);
    void tap();
    void dragChanged(QPointF location, QPointF start);
    void dragEnded();
    void setMenuOpen(bool open);

    bool justClicked() const { return m_justClicked; }
    bool heldForMenu() const { return m_heldForMenu; }
    bool dragged() const { return m_dragged; }
    bool isMenuOpen() const { return m_isMenuOpen; }

private:
    void notify();
    void hold();

    ui::Clock* m_clock;
    bool m_isPreview;
    bool m_canDrag;
    Actions m_actions;
    bool m_justClicked = false;
    bool m_heldForMenu = false;
    bool m_dragged = false;
    bool m_isMenuOpen = false;
    ui::Task m_justClickedTask;
    ui::Task m_holdTask;
    // A menu runs its own event loop; whatever it chooses may remove this tile.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~TilePress() { *m_alive = false; }
};
