/*
 * Catches the tiling shortcut on a tap thread and carries it out on the main thread. The tap side
 * checks modifiers, key and place, reads the window list and swallows the key only if at least two
 * candidates remain; it then passes them through onShortcut. WindowArranger posts them to its own
 * thread, finds the matching accessibility elements and sets their frames. The place is the state
 * shared between the threads, so it is read and written under a lock.
 */
#include "app/WindowArranger.h"

#include "platform/KeyTap.h"
#include "platform/WindowServer.h"

#include <QPointer>
#include <QThread>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 leftArrow = 123;
constexpr qint64 home = 115;
constexpr qint64 rightArrow = 124;
constexpr qint64 end = 119;

} // namespace

// Number, owner and bounds are required and give nothing when missing; a missing layer reads as 0
// and a missing alpha as 1.
std::optional<ShortcutTap::Window> ShortcutTap::Window::fromEntry(const QVariantMap& entry)
{
    const auto id = WindowInfo::integer(entry.value(WindowInfo::number));
    const auto pid = WindowInfo::integer(entry.value(WindowInfo::ownerPID));
    const auto bounds = WindowInfo::rectFromDictionary(entry.value(WindowInfo::bounds));
    // Checked before the narrowing casts below, which would otherwise wrap: 4294967296 would turn
    // into window 0.
    if (!id || *id < 0 || *id > qint64(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    if (!pid || *pid < std::numeric_limits<qint32>::min() || *pid > std::numeric_limits<qint32>::max())
        return std::nullopt;
    if (!bounds)
        return std::nullopt;
    Window w;
    w.id = quint32(*id);
    w.pid = qint32(*pid);
    w.bounds = *bounds;
    w.layer = WindowInfo::integer(entry.value(WindowInfo::layer)).value_or(0);
    if (const auto alpha = WindowInfo::real(entry.value(WindowInfo::alpha)))
        w.alpha = *alpha;
    return w;
}

ShortcutTap::ShortcutTap(KeyTap& keyTap, WindowServer& windowServer, Accessibility& accessibility, qint32 ownPID)
    : m_keyTap(keyTap)
    , m_windowServer(windowServer)
    , m_accessibility(accessibility)
    , m_ownPID(ownPID)
{
}

ShortcutTap::~ShortcutTap()
{
    // The tap serves the whole run; a test that ends earlier ends the thread.
    if (m_port != 0)
        m_keyTap.invalidateTap(m_port);
    // The thread does nothing but runTap, so the wait lasts until that call returns; this is why
    // the tap is invalidated first.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void ShortcutTap::setPlace(const Place& place)
{
    // Set by the application while the tap thread reads it in handle. The lock keeps room and
    // screen from the same update together.
    std::lock_guard lock(m_placeLock);
    m_place = place;
}

ShortcutTap::Place ShortcutTap::place() const
{
    std::lock_guard lock(m_placeLock);
    return m_place;
}

void ShortcutTap::start()
{
    // Without the accessibility permission the port stays 0, so a later start can try again; once
    // a port exists, further calls do nothing.
    if (m_port != 0 || !m_accessibility.isProcessTrusted())
        return;
    const quint64 port = m_keyTap.createKeyDownTap([this](const KeyEvent& event) { return tapCallback(event); });
    if (port == 0)
        return;
    // Stored before the thread starts, because tapCallback needs the port on that thread to
    // re-enable the tap.
    m_port = port;
    m_thread = QThread::create([this, port] { m_keyTap.runTap(port); });
    m_thread->setObjectName(QStringLiteral("Window arranging shortcut"));
    m_thread->start(QThread::HighestPriority);
}

bool ShortcutTap::tapCallback(const KeyEvent& event)
{
    // The system switches a tap off when it answers too slowly or on certain user input. Without
    // turning it on again here the shortcut would stay dead.
    if (event.type == KeyEvent::tapDisabledByTimeout || event.type == KeyEvent::tapDisabledByUserInput) {
        m_keyTap.enableTap(m_port, true);
        return false;
    }
    return handle(event);
}

bool ShortcutTap::isShortcutModifiers(quint64 flags)
{
    // Bits outside the mask are ignored, while an extra modifier inside it spoils the match:
    // 0x60100 masks to 0x60000 and matches, 0xE0000 stays 0xE0000 and does not.
    return (flags & modifierMask) == shortcutModifiers;
}

std::optional<ShortcutTap::Side> ShortcutTap::sideForKey(qint64 keyCode)
{
    switch (keyCode) {
    // On Mac keyboards Fn with Left or Right arrives as Home or End, so those count as the arrows.
    case leftArrow:
    case home:
        return Side::left;
    case rightArrow:
    case end:
        return Side::right;
    default:
        return std::nullopt;
    }
}

// Runs for each key press, so the cheap tests on flags and key code come before the window list is
// fetched. Returning false lets the key reach the application in front.
bool ShortcutTap::handle(const KeyEvent& event)
{
    if (!isShortcutModifiers(event.flags))
        return false;
    const auto side = sideForKey(event.keyCode);
    if (!side)
        return false;
    const Place p = place();
    if (!p.room || !p.screen)
        return false;
    if (event.autorepeat != 0)
        return true; // a held shortcut acts once
    QList<Window> windows;
    const auto list = m_windowServer.windowList(WindowInfo::optionOnScreenOnly | WindowInfo::excludeDesktopElements);
    for (const QVariant& entry : list.value_or(QVariantList()))
        if (const auto w = Window::fromEntry(entry.toMap()))
            windows.append(*w);
    const QList<Window> found = candidates(windows, m_ownPID, *p.screen);
    if (found.size() < 2)
        return false;
    if (onShortcut)
        onShortcut(found, *side, *p.room);
    return true;
}

// Keeps the order of the list, which the window server gives front to back, so the first window
// kept is the frontmost. Small, invisible, layered and own windows are dropped before that choice.
QList<ShortcutTap::Window> ShortcutTap::candidates(const QList<Window>& windows, qint32 ownPID, const QRectF& screen)
{
    QList<Window> kept;
    for (const Window& w : windows)
        if (w.layer == 0 && w.alpha > 0 && w.pid != ownPID && w.bounds.width() >= minimumWindowSide
            && w.bounds.height() >= minimumWindowSide)
            kept.append(w);
    if (kept.isEmpty())
        return {};
    // The minimum edges count as inside, the maximum ones do not, as the
    // window server decides it.
    const auto holds = [&screen](const QPointF& p) {
        return p.x() >= screen.left() && p.x() < screen.right() && p.y() >= screen.top() && p.y() < screen.bottom();
    };
    const Window& front = kept.first();
    // The front window decides for all: if its centre is off the screen, or it is as tall as the
    // screen, there are no candidates. On a screen 900 high, a front window of 900 gives none, one
    // of 870 goes on.
    if (!holds(front.bounds.center()) || !(front.bounds.height() < screen.height()))
        return {};
    QList<Window> result;
    for (const Window& w : std::as_const(kept))
        if (holds(w.bounds.center()))
            result.append(w);
    return result;
}

WindowArranger::WindowArranger(
    KeyTap& keyTap, WindowServer& windowServer, Accessibility& accessibility, qint32 ownPID, QObject* parent)
    : QObject(parent)
    , m_accessibility(accessibility)
    , m_shortcut(keyTap, windowServer, accessibility, ownPID)
{
}

void WindowArranger::start()
{
    // The arranger may be gone by the time the posted call runs, so the guard is tested again
    // there. The list, side and room are captured by value, since the tap thread's originals do
    // not last that long.
    QPointer<WindowArranger> self(this);
    m_shortcut.onShortcut = [self](const QList<ShortcutTap::Window>& candidates, Side side, const QRectF& room) {
        // From the tap thread: only a post to the main queue.
        QMetaObject::invokeMethod(
            self.data(),
            [self, candidates, side, room] {
                if (self)
                    self->arrange(candidates, side, room);
            },
            Qt::QueuedConnection);
    };
    m_shortcut.start();
}

// Only the left width is rounded and the right half takes the rest, so the two meet without a gap:
// a width of 1441 gives 721 and 720.
std::pair<QRectF, QRectF> WindowArranger::halves(const QRectF& room)
{
    const double half = std::round(room.width() * 0.5);
    const QRectF left(room.left(), room.top(), half, room.height());
    const QRectF right(left.right(), room.top(), room.width() - half, room.height());
    return { left, right };
}

// Goes down the candidates until two have a usable accessibility window, skipping those without
// one. The frontmost gets the side asked for, the next one the other side; with fewer than two
// nothing is moved.
void WindowArranger::arrange(const QList<ShortcutTap::Window>& candidates, Side side, const QRectF& room)
{
    QList<AXElement> found;
    for (const ShortcutTap::Window& w : candidates) {
        if (const auto element = axWindow(w))
            found.append(*element);
        if (found.size() == 2)
            break;
    }
    if (found.size() < 2)
        return;
    const auto [left, right] = halves(room);
    const AXElement& first = found[0];
    const AXElement& second = found[1];
    const QRectF firstFrame = side == Side::left ? left : right;
    const QRectF secondFrame = side == Side::left ? right : left;
    setFrame(second, secondFrame);
    setFrame(first, firstFrame);
    // The first window is raised last, so it ends up on top.
    m_accessibility.performAction(second, QString::fromLatin1(AXAction::raise));
    m_accessibility.performAction(first, QString::fromLatin1(AXAction::raise));
}

std::optional<AXElement> WindowArranger::axWindow(const ShortcutTap::Window& window) const
{
    const AXElement app = m_accessibility.applicationElement(window.pid);
    // Limits how long an application that does not answer can hold up this thread.
    m_accessibility.setMessagingTimeout(app, 0.25);
    const AXResult windows = m_accessibility.attributeValue(app, QString::fromLatin1(AXAttribute::windows));
    if (!windows.ok() || windows.value.metaType() != QMetaType::fromType<AXElementList>())
        return std::nullopt;
    for (const AXElement& element : windows.elements()) {
        // Matching by window number ties the element to the very entry of the window list. Dialogs
        // and other non-standard windows are refused by their subrole.
        if (m_accessibility.windowNumber(element) != window.id)
            continue;
        if (m_accessibility.attributeValue(element, QString::fromLatin1(AXAttribute::subrole)).string()
            == QStringLiteral("AXStandardWindow"))
            return element;
    }
    return std::nullopt;
}

void WindowArranger::setFrame(const AXElement& window, const QRectF& frame)
{
    if (!std::isfinite(frame.x()) || !std::isfinite(frame.y()) || !std::isfinite(frame.width())
        || !std::isfinite(frame.height()))
        return; // no value can be made of it
    const QString position = QString::fromLatin1(AXAttribute::position);
    // Position is set on both sides of the size: the new size may not be accepted at the old
    // place, and resizing may shift the window.
    m_accessibility.setAttributeValue(window, position, frame.topLeft());
    m_accessibility.setAttributeValue(window, QString::fromLatin1(AXAttribute::size), frame.size());
    m_accessibility.setAttributeValue(window, position, frame.topLeft());
}
