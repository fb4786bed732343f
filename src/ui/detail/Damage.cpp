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
        rect = p->inParent(rect);
    merge(m_rects, rect);
    m_area = 0;
    for (const QRectF& r : m_rects)
        m_area += r.width() * r.height();
    // Past most of what shows, a whole repaint costs little more, and working
    // out the rest of the damage is saved.
    const QRectF window = m_window();
    const QRectF shown = m_drawn.intersected(window);
    const QRectF limit = shown.isEmpty() ? window : shown;
    if (m_area * 4 > limit.width() * limit.height() * 3) {
        m_all = true;
        m_grewWhole = true;
    }
}

namespace {

double areaOf(const QRectF& r)
{
    return r.width() * r.height();
}

// What painting `a` and `b` as the one rect around them adds to painting each.
double mergeCost(const QRectF& a, const QRectF& b)
{
    return areaOf(unitedRect(a, b)) - areaOf(a) - areaOf(b) + areaOf(a.intersected(b));
}

} // namespace

void Damage::merge(std::vector<QRectF>& rects, const QRectF& r)
{
    // Rects that meet, or nearly make one, repaint as one: the parts of a
    // paint never overlap, even once grown to whole pixels, and a seam
    // between two saves less than a part of its own costs the paint.
    constexpr double touch = 2;
    QRectF add = r;
    for (size_t i = 0; i < rects.size();) {
        if (rects[i].contains(add))
            return;
        if (rects[i].adjusted(-touch, -touch, touch, touch).intersects(add) || mergeCost(rects[i], add) <= seam) {
            add = unitedRect(add, rects[i]);
            rects.erase(rects.begin() + std::ptrdiff_t(i));
            i = 0; // the grown rect may now take one passed over
        } else {
            ++i;
        }
    }
    rects.push_back(add);
    while (rects.size() > size_t(maxRects)) {
        // The pair whose union adds the least area.
        size_t a = 0, b = 1;
        double best = -1;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const double grow = mergeCost(rects[i], rects[j]);
                if (best < 0 || grow < best) {
                    best = grow;
                    a = i;
                    b = j;
                }
            }
        const QRectF u = rects[a].united(rects[b]);
        rects.erase(rects.begin() + std::ptrdiff_t(b));
        rects.erase(rects.begin() + std::ptrdiff_t(a));
        merge(rects, u);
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
    std::vector<QRectF> rects;
    if (m_all) {
        damage = whole(window);
        if (!damage.isEmpty())
            rects.push_back(damage);
    } else {
        for (const QRectF& r : m_rects) {
            const QRectF d = r.adjusted(-1, -1, 1, 1).intersected(window);
            if (d.isEmpty())
                continue;
            rects.push_back(d);
            damage = damage.united(d);
            m_drawn = m_drawn.united(d);
        }
    }
    m_all = false;
    m_rects.clear();
    m_area = 0;
    if (damage.isEmpty())
        return damage;
    m_last = damage;
    m_lastRects = rects;
    if (damage == window)
        m_unpaintedAll = true;
    else
        for (const QRectF& r : rects)
            merge(m_unpainted, r);
    return damage;
}

std::vector<QRectF> Damage::takeUnpainted()
{
    std::vector<QRectF> area;
    if (m_unpaintedAll)
        area.push_back(m_window());
    else
        for (const QRectF& r : m_unpainted)
            area.push_back(QRectF(r.toAlignedRect()));
    painted();
    return area;
}

void Damage::painted()
{
    m_unpaintedAll = false;
    m_unpainted.clear();
}

} // namespace ui
