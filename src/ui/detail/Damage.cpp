#include "ui/detail/Damage.h"

#include "ui/detail/Node.h"

namespace ui {

bool Damage::begin()
{
    if (m_all || m_depth > 0)
        return false;
    ++m_depth;
    return true;
}

void Damage::add(const Node* node, QRectF rect)
{
    if (m_all || !node || rect.isEmpty())
        return;
    for (const Node* p = node->parent; p; p = p->parent)
        rect = p->paintedInParent(rect);
    m_rect = m_rect.united(rect);
    // Past most of what shows, a whole repaint costs little more, and working
    // out the rest of the damage is saved.
    const QRectF window = m_window();
    const QRectF shown = m_drawn.intersected(window);
    const QRectF limit = shown.isEmpty() ? window : shown;
    if (m_rect.width() * m_rect.height() * 4 > limit.width() * limit.height() * 3) {
        m_all = true;
        m_grewWhole = true;
    }
}

bool Damage::beginFrame()
{
    constexpr int run = 2, checkEvery = 8;
    m_predicting = m_wholeRun >= run && m_predicted < checkEvery - 1;
    m_predicted = m_predicting ? m_predicted + 1 : 0;
    if (m_predicting)
        m_all = true;
    return m_predicting;
}

void Damage::node(const Node* node)
{
    if (m_all || !node)
        return;
    // What it paints, however large: a big overlay that changes is still only
    // its own area, and a union past half the window repaints it all.
    add(node, node->paintBounds());
}

QRectF Damage::whole(const QRectF& window)
{
    // A wide panel holding a narrower dock: the sides stay as they are.
    const QRectF content = m_content ? m_content() : QRectF();
    QRectF area = window;
    if (!content.isEmpty() && !m_drawn.isEmpty())
        area = content.united(m_drawn).adjusted(-1, -1, 1, 1).toAlignedRect().intersected(window.toAlignedRect());
    m_drawn = content.isEmpty() ? window : content;
    return area;
}

QRectF Damage::take()
{
    const QRectF window = m_window();
    // A frame taken whole leaves the run as it was; a whole asked for (a
    // resize, a view leaving) says nothing of how damage grows.
    if (!m_predicting) {
        if (m_grewWhole)
            ++m_wholeRun;
        else if (!m_all)
            m_wholeRun = 0;
    }
    m_predicting = m_grewWhole = false;
    QRectF damage;
    if (m_all) {
        damage = whole(window);
    } else if (!m_rect.isEmpty()) {
        damage = m_rect.adjusted(-1, -1, 1, 1).intersected(window);
        m_drawn = m_drawn.united(damage);
    }
    m_all = false;
    m_rect = QRectF();
    if (damage.isEmpty())
        return damage;
    m_last = damage;
    if (damage == window)
        m_unpaintedAll = true;
    else
        m_unpainted = m_unpainted.united(damage);
    return damage;
}

QRectF Damage::takeUnpainted()
{
    const QRectF area = m_unpaintedAll ? m_window() : QRectF(m_unpainted.toAlignedRect());
    painted();
    return area;
}

void Damage::painted()
{
    m_unpaintedAll = false;
    m_unpainted = QRectF();
}

} // namespace ui
