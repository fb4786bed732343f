#include "platform/sim/X11PanelPresenter.h"

#include <QGuiApplication>
#include <QSysInfo>

#include <algorithm>

#ifdef VARNET_HAVE_XSHM
#include <QElapsedTimer>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#ifdef VARNET_HAVE_XSHM

struct X11PanelPresenter::Buffer {
    XShmSegmentInfo segment {};
    XImage* image = nullptr;
    QImage pixels;
    QSize size;
    bool busy = false; // the server may still read it
    quint64 lentAt = 0;
};

namespace {

std::vector<X11PanelPresenter*> g_presenters;

} // namespace

bool X11PanelPresenter::holds(unsigned long resource) const
{
    if (resource == m_window || (m_gc && resource == XGContextFromGC(static_cast<GC>(m_gc))))
        return true;
    return std::any_of(m_buffers.begin(), m_buffers.end(),
        [resource](const auto& b) { return b && b->image && b->segment.shmseg == resource; });
}

void X11PanelPresenter::refused(const X11Error& error)
{
    // Shared memory and the few core requests of presenters (the pointer
    // monitor makes none of these): a window gone under a put, a segment
    // refused.
    const bool shm = error.request == m_shmOpcode;
    if (!shm && error.request != X_GetWindowAttributes && error.request != X_CreateGC && error.request != X_FreeGC)
        return;
    if (holds(error.resource)) {
        m_failed = true;
        return;
    }
    // A refused attach may name no resource of ours: every presenter fails,
    // unless the resource is another's. A core error of no presenter's (a
    // closed one's) fails none.
    const bool another = std::any_of(g_presenters.begin(), g_presenters.end(),
        [&](const X11PanelPresenter* p) { return p != this && p->holds(error.resource); });
    if (shm && !another)
        m_failed = true;
}

bool X11PanelPresenter::take(XEvent& event)
{
    if (event.type != m_completion)
        return false;
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    if (done.drawable != m_window)
        return false;
    for (auto& b : m_buffers)
        if (b && b->image && b->segment.shmseg == done.shmseg)
            b->busy = false;
    return true;
}

void X11PanelPresenter::releaseStillBuffers()
{
    for (X11PanelPresenter* p : g_presenters) {
        if (p->m_lent)
            continue;
        // A detach follows the puts before it, so a buffer the server may
        // still read goes too.
        for (auto& b : p->m_buffers)
            p->release(*b);
        p->m_needNow = {};
        p->m_needBefore = {};
    }
}

std::unique_ptr<X11PanelPresenter> X11PanelPresenter::open(quintptr windowId)
{
    if (!windowId)
        return nullptr;
    std::shared_ptr<X11Connection> connection = X11Connection::open();
    if (!connection)
        return nullptr;
    Display* display = connection->display();
    std::unique_ptr<X11PanelPresenter> self(new X11PanelPresenter);
    self->m_connection = connection;
    self->m_window = windowId;
    connection->add(self.get());
    int event = 0, error = 0;
    if (!XQueryExtension(display, "MIT-SHM", &self->m_shmOpcode, &event, &error))
        return nullptr;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps))
        return nullptr;
    XWindowAttributes attributes {};
    const Status known = XGetWindowAttributes(display, Window(windowId), &attributes);
    // The layout a premultiplied ARGB32 image has in memory here.
    const bool argb = known && attributes.depth == 32 && attributes.visual && attributes.visual->red_mask == 0xff0000
        && attributes.visual->green_mask == 0xff00 && attributes.visual->blue_mask == 0xff;
    if (!argb || self->m_failed)
        return nullptr;
    self->m_visual = attributes.visual;
    self->m_completion = XShmGetEventBase(display) + ShmCompletion;
    self->m_gc = XCreateGC(display, Window(windowId), 0, nullptr);
    for (auto& b : self->m_buffers)
        b = std::make_unique<Buffer>();
    // A remote server refuses the attach: find out now, not at the first frame.
    if (!self->allocate(*self->m_buffers[0], QSize(1, 1)))
        return nullptr;
    g_presenters.push_back(self.get());
    return self;
}

X11PanelPresenter::~X11PanelPresenter()
{
    std::erase(g_presenters, this);
    if (!m_connection)
        return;
    Display* display = m_connection->display();
    for (auto& b : m_buffers)
        if (b)
            release(*b);
    if (m_gc)
        XFreeGC(display, static_cast<GC>(m_gc));
    XFlush(display);
    m_connection->remove(this);
    // What our replies queued goes to the pointer monitor, which shares the connection.
    if (XEventsQueued(display, QueuedAlready) > 0)
        m_connection->handOutSoon();
}

bool X11PanelPresenter::allocate(Buffer& b, QSize size)
{
    release(b);
    Display* display = m_connection->display();
    XImage* image = XShmCreateImage(display, static_cast<Visual*>(m_visual), 32, ZPixmap, nullptr, &b.segment,
        unsigned(size.width()), unsigned(size.height()));
    if (!image)
        return false;
    const int order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
    if (image->bits_per_pixel != 32 || image->byte_order != order) {
        XDestroyImage(image);
        return false;
    }
    b.segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(size.height()), IPC_CREAT | 0600);
    if (b.segment.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    void* at = shmat(b.segment.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(b.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    b.segment.shmaddr = image->data = static_cast<char*>(at);
    b.segment.readOnly = False;
    XShmAttach(display, &b.segment);
    // A remote server refuses the first attach: wait for its answer then. A
    // later refusal is seen at the next frame, which then paints Qt's way.
    if (!m_attached)
        m_connection->sync(this);
    // Gone once both sides have let go of it, whatever becomes of us.
    shmctl(b.segment.shmid, IPC_RMID, nullptr);
    if (m_failed) {
        shmdt(at);
        image->data = nullptr;
        XDestroyImage(image);
        b.segment = {};
        return false;
    }
    b.image = image;
    b.pixels = QImage(reinterpret_cast<uchar*>(at), size.width(), size.height(), image->bytes_per_line,
        QImage::Format_ARGB32_Premultiplied);
    b.size = size;
    b.busy = false;
    m_attached = true;
    return true;
}

void X11PanelPresenter::release(Buffer& b)
{
    if (!b.image)
        return;
    b.pixels = QImage();
    // The detach follows any put of it on this connection; the segment
    // lasts until the server has done both.
    XShmDetach(m_connection->display(), &b.segment);
    XFlush(m_connection->display());
    shmdt(b.segment.shmaddr);
    b.image->data = nullptr;
    XDestroyImage(b.image);
    b.image = nullptr;
    b.segment = {};
    b.size = {};
    b.busy = false;
}

bool X11PanelPresenter::awaitCompletion(int ms)
{
    Display* display = m_connection->display();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const qint64 left = ms - waited.elapsed();
        if (left <= 0)
            return false;
        pollfd fd { ConnectionNumber(display), POLLIN, 0 };
        if (::poll(&fd, 1, int(left)) <= 0)
            return false;
        readCompletions(false);
        for (auto& b : m_buffers)
            if (b->image && !b->busy)
                return true;
    }
}

void X11PanelPresenter::readCompletions(bool wait)
{
    // One read of what has come; the pointer monitor's events go to it.
    if (!wait) {
        m_connection->read(this);
        return;
    }
    // Once the server has answered, it has done every put sent before;
    // a put it refused sends no completion and must not hold a buffer.
    m_connection->sync(this);
    for (auto& b : m_buffers)
        b->busy = false;
}

QImage* X11PanelPresenter::buffer(const QRect& area, QSize window)
{
    m_lent = nullptr;
    if (area.isEmpty() || m_failed)
        return nullptr;
    readCompletions(false);
    auto pick = [&]() -> Buffer* {
        Buffer* free = nullptr;
        for (auto& b : m_buffers) {
            if (b->busy)
                continue;
            // One that holds the area already costs no new segment.
            if (b->image && b->size.width() >= area.width() && b->size.height() >= area.height())
                return b.get();
            if (!free)
                free = b.get();
        }
        return free;
    };
    Buffer* b = pick();
    // Only one buffer made, and the server still reads it: it is most likely
    // about to finish, and a short wait costs less than a second segment the
    // size of the bar. A server that does not answer in time (held by
    // another client) leaves the frame the other buffer.
    if (b && !b->image
        && std::any_of(m_buffers.begin(), m_buffers.end(), [](const auto& o) { return o->image && o->busy; })
        && awaitCompletion(completionWaitMs))
        b = pick();
    if (!b) {
        ++m_waits;
        readCompletions(true);
        b = pick();
    }
    if (!b)
        return nullptr;
    // Grown to what the frames need (never past the window), and shrunk
    // with the window.
    const QSize need = area.size();
    ++m_lends;
    b->lentAt = m_lends;
    m_needNow = m_needNow.expandedTo(need);
    if (m_lends % keptLends == 0) {
        m_needBefore = m_needNow;
        m_needNow = {};
    }
    const QSize recent = m_needNow.expandedTo(m_needBefore).expandedTo(need);
    QSize size = b->image ? b->size.expandedTo(need) : need;
    // Shrunk to what the latest frames needed once it is a quarter larger:
    // the first paint of a window is whole, a sweep repaints the bar, which
    // takes some 60 % of the window. Within a sweep the need swings by a few
    // pixels, under the latest frames' largest, so this seldom allocates.
    if (4 * qint64(size.width()) * size.height() > 5 * qint64(recent.width()) * recent.height())
        size = recent;
    size = size.boundedTo(window.expandedTo(need));
    // A buffer no recent frame took (the second one, after a start that
    // painted twice at once) lets go of its memory.
    for (auto& other : m_buffers)
        if (other.get() != b && other->image && !other->busy && m_lends - other->lentAt > keptLends)
            release(*other);
    if (!b->image || size != b->size) {
        if (!allocate(*b, size))
            return nullptr;
    }
    m_lent = b;
    m_lentArea = area;
    return &b->pixels;
}

void X11PanelPresenter::put(const std::vector<QRect>& rects)
{
    Buffer* b = std::exchange(m_lent, nullptr);
    if (!b || !b->image)
        return;
    std::vector<QRect> shown;
    for (const QRect& r : rects) {
        const QRect clipped = r & m_lentArea;
        if (!clipped.isEmpty())
            shown.push_back(clipped);
    }
    if (shown.empty())
        return;
    Display* display = m_connection->display();
    for (size_t i = 0; i < shown.size(); ++i) {
        const QRect& r = shown[i];
        const QPoint from = r.topLeft() - m_lentArea.topLeft();
        // The last put's completion says the server is done with the buffer.
        XShmPutImage(display, Window(m_window), static_cast<GC>(m_gc), b->image, from.x(), from.y(), r.x(), r.y(),
            unsigned(r.width()), unsigned(r.height()), i + 1 == shown.size() ? True : False);
    }
    b->busy = true;
    XFlush(display);
}

qint64 X11PanelPresenter::bufferBytes() const
{
    qint64 bytes = 0;
    for (const auto& b : m_buffers)
        if (b && b->image)
            bytes += qint64(b->image->bytes_per_line) * b->size.height();
    return bytes;
}

#else

struct X11PanelPresenter::Buffer { };

std::unique_ptr<X11PanelPresenter> X11PanelPresenter::open(quintptr)
{
    return nullptr;
}
X11PanelPresenter::~X11PanelPresenter() = default;
bool X11PanelPresenter::allocate(Buffer&, QSize)
{
    return false;
}
void X11PanelPresenter::release(Buffer&) { }
void X11PanelPresenter::releaseStillBuffers() { }
void X11PanelPresenter::readCompletions(bool) { }
bool X11PanelPresenter::take(_XEvent&)
{
    return false;
}
void X11PanelPresenter::refused(const X11Error&) { }
bool X11PanelPresenter::holds(unsigned long) const
{
    return false;
}
QImage* X11PanelPresenter::buffer(const QRect&, QSize)
{
    return nullptr;
}
void X11PanelPresenter::put(const std::vector<QRect>&) { }
qint64 X11PanelPresenter::bufferBytes() const
{
    return 0;
}

#endif
