#pragma once

// The parts of a window that one paint covers, apart from each other. The tree
// is walked once for all of them: a subtree that meets one part is painted
// clipped to it, one that meets none is skipped, and one that meets several
// hands out its children in turn (a leaf among them is painted once for each
// part it meets). Walking the tree once per part would visit every node that
// spans parts (the bar's containers, the effects above them) once per part.

#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <vector>

namespace ui {

class PaintParts {
public:
    // Parts (apart from each other) in the painter's coordinates as it stands.
    void begin(QPainter& p, const std::vector<QRectF>& parts)
    {
        m_painter = &p;
        m_world = p.worldTransform();
        m_parts = parts;
        m_device.clear();
        const QTransform t = p.deviceTransform();
        for (const QRectF& r : parts)
            m_device.push_back(t.mapRect(r));
        m_narrowed = -1;
    }
    void end()
    {
        m_painter = nullptr;
        m_parts.clear();
        m_device.clear();
    }
    // Whether `p` paints the parts and what it paints now is not narrowed to
    // one of them: a layer's own painter, or a subtree within one part, is
    // culled by its clip as a single paint is.
    bool spans(const QPainter& p) const { return m_painter == &p && m_narrowed < 0; }
    static constexpr int none = -1;
    static constexpr int several = -2;
    // The one part that `bounds` (in the coordinates of transform `t` to the
    // device) meets, `none` or `several`.
    int meets(const QTransform& t, const QRectF& bounds) const
    {
        if (bounds.isEmpty())
            return none;
        const QRectF d = t.mapRect(bounds);
        int found = none;
        for (size_t i = 0; i < m_device.size(); ++i) {
            if (!d.intersects(m_device[i]))
                continue;
            if (found != none)
                return several;
            found = int(i);
        }
        return found;
    }
    bool meetsPart(const QTransform& t, const QRectF& bounds, int i) const
    {
        return !bounds.isEmpty() && t.mapRect(bounds).intersects(m_device[size_t(i)]);
    }
    bool insidePart(const QTransform& t, const QRectF& bounds, int i) const
    {
        return m_device[size_t(i)].contains(t.mapRect(bounds));
    }
    int count() const { return int(m_parts.size()); }
    const QRectF& part(int i) const { return m_parts[size_t(i)]; }
    // Runs `paint` clipped to part `i` as well.
    template <class Paint> void narrowed(QPainter& p, int i, Paint&& paint)
    {
        p.save();
        const QTransform w = p.worldTransform();
        p.setWorldTransform(m_world);
        p.setClipRect(m_parts[size_t(i)], Qt::IntersectClip);
        p.setWorldTransform(w);
        m_narrowed = i;
        paint();
        m_narrowed = -1;
        p.restore();
    }

    // Runs `paint` for what lies wholly inside part `i`: the clip already
    // keeps it there, so none is set.
    template <class Paint> void inside(int i, Paint&& paint)
    {
        m_narrowed = i;
        paint();
        m_narrowed = -1;
    }

private:
    QPainter* m_painter = nullptr;
    QTransform m_world;
    std::vector<QRectF> m_parts;
    std::vector<QRectF> m_device;
    int m_narrowed = -1;
};

} // namespace ui
