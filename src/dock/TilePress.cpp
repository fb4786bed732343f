#include "dock/TilePress.h"

TilePress::TilePress(ui::Clock& clock, bool isPreview, bool canDrag, Actions actions)
    : m_clock(&clock)
    , m_isPreview(isPreview)
    , m_canDrag(canDrag)
    , m_actions(std::move(actions))
{
}

void TilePress::update(bool isPreview, bool canDrag, Actions actions)
{
    m_isPreview = isPreview;
    m_canDrag = canDrag;
    m_actions = std::move(actions);
}

void TilePress::notify()
{
    if (m_actions.changed)
        m_actions.changed();
}

void TilePress::pressChanged(bool pressed)
{
    m_holdTask.cancel();
    if (!pressed)
        return;
    m_heldForMenu = false;
    m_dragged = false;
    m_justClicked = true;
    m_justClickedTask = ui::Task::sleep(*m_clock, justClickedTime, [this] {
        m_justClicked = false;
        notify();
    });
    if (!m_isPreview)
        m_holdTask = ui::Task::sleep(*m_clock, holdDelay, [this] { hold(); });
    notify();
}

void TilePress::hold()
{
    m_heldForMenu = true;
    notify();
    const std::weak_ptr<bool> alive = m_alive;
    const Actions actions = m_actions; // the menu may rebuild or remove this tile
    const bool shown = actions.popTileMenu && actions.popTileMenu();
    // The menu took the release, so the button would otherwise stay pressed.
    // Without a menu the button still holds the press.
    const auto stillHere = alive.lock();
    if (shown && actions.endPress && stillHere && *stillHere)
        actions.endPress();
}

void TilePress::tap()
{
    if (m_isPreview)
        return;
    if (m_heldForMenu || m_dragged) {
        m_heldForMenu = false;
        m_dragged = false;
        return;
    }
    // Copies: what an action causes may rebuild the tile, which hands in new actions.
    const Actions actions = m_actions;
    const ModifierFlags keys = actions.modifiers ? actions.modifiers() : 0;
    if (actions.opensFolderMenu && actions.opensFolderMenu(keys)) {
        if (actions.popFolderMenu)
            actions.popFolderMenu();
        return;
    }
    if (actions.click)
        actions.click(keys);
}

void TilePress::dragChanged(QPointF location, QPointF start)
{
    if (!m_canDrag)
        return;
    m_holdTask.cancel();
    m_dragged = true;
    // Copies: the drag rebuilds the tile, which hands in new actions meanwhile.
    if (const auto onDrag = m_actions.onDrag)
        onDrag(location, start);
}

void TilePress::dragEnded()
{
    if (!m_canDrag)
        return;
    if (const auto onDrop = m_actions.onDrop)
        onDrop();
}

void TilePress::setMenuOpen(bool open)
{
    if (open == m_isMenuOpen)
        return;
    m_isMenuOpen = open;
    notify();
}
