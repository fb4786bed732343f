#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// Shows a window's pixels past the window system's own buffer: the caller
// paints part of the window into a buffer it is lent and puts the rects it
// painted. A buffer lent is one no earlier frame still uses, so a frame
// never waits for the one before; what it held is undefined.
class PanelPresenter {
public:
    virtual ~PanelPresenter() = default;
    // A buffer for `area` (device pixels of a window of `window` size): its
    // pixel (0, 0) is the area's top-left. Null when none can be had; the
    // window then paints the usual way.
    virtual QImage* buffer(const QRect& area, QSize window) = 0;
    // Shows `rects` (device pixels, inside the area last lent) from that buffer.
    virtual void put(const std::vector<QRect>& rects) = 0;
};
