#pragma once

// What of a host's window must be painted again: the old and new places of
// what moved or changed, gathered during an update, and what is still unpainted.

#include <QRectF>

#include <functional>
#include <vector>

namespace ui {

class Node;

class Damage {
public:
    // The window's area, against which a large damage becomes a whole repaint,
    // and what the tree draws in it now (empty when that is not known): a whole
    // repaint covers only that and what was drawn before.
    Damage(std::function<QRectF()> window, std::function<QRectF()> content = {})
        : m_window(std::move(window))
        , m_content(std::move(content))
    {
    }
    void all() { m_all = true; }
    bool isAll() const { return m_all; }
    // At the start of a frame: after a run of frames whose damage grew past the
    // whole, the frame is taken as whole at once, and every eighth frame works
    // it out again. Working out where each moved node was, only to repaint
    // everything, is much of a sweep's frame. True when the frame is taken whole.
    bool beginFrame();
    // The first node of a subtree that moves marks it: nested marks do nothing.
    bool begin();
    void end() { --m_depth; }
    void add(const Node* node, QRectF rect);
    // The area to repaint, gathered since the last take, as a few rectangles
    // (separate moving things repaint only themselves); its bounds, empty when none.
    QRectF take();
    const std::vector<QRectF>& takenRects() const { return m_lastRects; }
    QRectF last() const { return m_last; }
    // Most rectangles kept apart; past that the closest ones merge. A part
    // costs a paint about what 3,000 square points of area do (the sweep of a
    // magnifying glitter bar, measured).
    static constexpr int maxRects = 3;
    // Two rects merge when the one around them adds at most this much area
    // (square points) to theirs.
    static constexpr double seam = 3000;
    // Adds `r` to `rects`, merging it with those it nearly makes one with.
    static void merge(std::vector<QRectF>& rects, const QRectF& r);
    // What may show in the window: drawn at the latest whole repaint, and damaged since.
    QRectF drawn() const { return m_drawn; }

    // What was asked to be repainted and is not painted yet, taken by a paint.
    std::vector<QRectF> takeUnpainted();
    void painted();
    bool isPaintingPart() const { return m_paintingPart; }
    void setPaintingPart(bool on) { m_paintingPart = on; }

private:
    QRectF whole(const QRectF& window);
    std::function<QRectF()> m_window;
    std::function<QRectF()> m_content;
    QRectF m_drawn;
    bool m_all = true;
    std::vector<QRectF> m_rects;
    double m_area = 0; // of m_rects
    int m_depth = 0;
    QRectF m_last;
    std::vector<QRectF> m_lastRects;
    bool m_unpaintedAll = true; // since the latest paint
    std::vector<QRectF> m_unpainted;
    bool m_paintingPart = false;
    bool m_grewWhole = false; // since the latest take
    bool m_predicting = false; // this frame was taken whole without working it out
    int m_wholeRun = 0; // takes in a row whose damage grew past the whole
    int m_predicted = 0; // frames taken whole in a row since the latest worked-out one
};

} // namespace ui
