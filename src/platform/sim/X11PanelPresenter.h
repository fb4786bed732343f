#pragma once

#include "platform/PanelPresenter.h"
#include "platform/sim/X11Connection.h"

#include <QtGlobal>

#include <array>
#include <memory>

// Shows a window's pixels from shared memory of our own (MIT-SHM) on the
// connection of our own it shares with the pointer monitor: up to two
// buffers, so a frame paints into one while the server may still read the
// other, and the server's completion event (read when it comes, or when a
// buffer is next wanted) frees a buffer. A frame that finds the
// only buffer still being read waits a few milliseconds for it before it
// makes the second. Each buffer covers only what the frames have needed so far.
class X11PanelPresenter : public PanelPresenter, private X11Connection::User {
public:
    // Null off X11, without MIT-SHM (a remote display), for a window that is
    // not 32-bit ARGB, or when shared memory cannot be attached.
    static std::unique_ptr<X11PanelPresenter> open(quintptr windowId);
    ~X11PanelPresenter() override;

    QImage* buffer(const QRect& area, QSize window) override;
    void put(const std::vector<QRect>& rects) override;
    // For a dock gone still: every presenter lets go of its buffers; the
    // next frame makes one again, sized to what it repaints.
    static void releaseStillBuffers();

    // For tests: how often a buffer was wanted while both were still being
    // read, and the pixels the buffers hold now.
    int waits() const { return m_waits; }
    qint64 bufferBytes() const;

private:
    struct Buffer;
    X11PanelPresenter() = default;
    bool allocate(Buffer& b, QSize size);
    void release(Buffer& b);
    void readCompletions(bool wait);
    bool take(_XEvent& event) override;
    void refused(const X11Error& error) override;
    bool holds(unsigned long resource) const;
    // Reads completions for up to `ms` until a buffer is free; whether one is.
    bool awaitCompletion(int ms);
    static constexpr int completionWaitMs = 4;

    std::shared_ptr<X11Connection> m_connection;
    int m_shmOpcode = 0;
    bool m_failed = false; // the server refused one of our requests
    void* m_visual = nullptr;
    unsigned long m_window = 0;
    void* m_gc = nullptr;
    int m_completion = 0; // the event type of a finished put
    std::array<std::unique_ptr<Buffer>, 2> m_buffers;
    Buffer* m_lent = nullptr;
    QRect m_lentArea;
    int m_waits = 0;
    // What the frames needed in the latest `keptLends` lends, and in those before.
    static constexpr quint64 keptLends = 120;
    quint64 m_lends = 0;
    QSize m_needNow;
    QSize m_needBefore;
    bool m_attached = false; // the server has taken a segment of ours
};
