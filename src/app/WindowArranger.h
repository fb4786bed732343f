#pragma once

#include "platform/Accessibility.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>

class KeyTap;
class QThread;
class WindowServer;
struct KeyEvent;

namespace WindowArrangement {
enum class Side { left, right };
}

// The global shortcut that tiles the two frontmost windows: caught by a
// key-down tap on a thread of its own, which decides whether to swallow the
// key without waiting for the main thread.
class ShortcutTap {
public:
    using Side = WindowArrangement::Side;

    // Window-server space: origin top-left of the main screen, y down.
    struct Place {
        std::optional<QRectF> room; // between the menu bar and the dock's top
        std::optional<QRectF> screen; // the main screen's frame
    };

    // One entry of the window list.
    struct Window {
        quint32 id = 0;
        qint32 pid = 0;
        QRectF bounds;
        qint64 layer = 0;
        double alpha = 1.0;
        friend bool operator==(const Window&, const Window&) = default;

        static std::optional<Window> fromEntry(const QVariantMap& entry);
    };

    static constexpr quint64 modifierMask = 0x1E0000;
    static constexpr quint64 shortcutModifiers = 0x60000; // Control and Shift only
    static constexpr double minimumWindowSide = 100;

    ShortcutTap(KeyTap& keyTap, WindowServer& windowServer, Accessibility& accessibility, qint32 ownPID);
    ~ShortcutTap();
    ShortcutTap(const ShortcutTap&) = delete;
    ShortcutTap& operator=(const ShortcutTap&) = delete;

    // Called on the tap thread with the candidates, the side and the room.
    std::function<void(const QList<Window>&, Side, const QRectF&)> onShortcut;

    void setPlace(const Place& place);
    Place place() const;

    void start();
    bool isStarted() const { return m_port != 0; }
    quint64 port() const { return m_port; }

    // On the tap thread; true swallows the key.
    bool tapCallback(const KeyEvent& event);
    bool handle(const KeyEvent& event);

    static bool isShortcutModifiers(quint64 flags);
    static std::optional<Side> sideForKey(qint64 keyCode);
    static QList<Window> candidates(const QList<Window>& windows, qint32 ownPID, const QRectF& screen);

private:
    KeyTap& m_keyTap;
    WindowServer& m_windowServer;
    Accessibility& m_accessibility;
    qint32 m_ownPID;
    mutable std::mutex m_placeLock;
    Place m_place;
    quint64 m_port = 0;
    QThread* m_thread = nullptr;
};

// Tiles the two frontmost windows of other applications side by side in the
// room between the menu bar and the dock.
class WindowArranger : public QObject {
    Q_OBJECT
public:
    using Side = WindowArrangement::Side;

    WindowArranger(KeyTap& keyTap, WindowServer& windowServer, Accessibility& accessibility, qint32 ownPID,
        QObject* parent = nullptr);

    ShortcutTap& shortcut() { return m_shortcut; }

    // Hands the shortcut's finds to the main thread and starts the tap.
    void start();
    void arrange(const QList<ShortcutTap::Window>& candidates, Side side, const QRectF& room);
    std::optional<AXElement> axWindow(const ShortcutTap::Window& window) const;
    void setFrame(const AXElement& window, const QRectF& frame);

    // The room split in two; the left half takes the odd point.
    static std::pair<QRectF, QRectF> halves(const QRectF& room);

private:
    Accessibility& m_accessibility;
    ShortcutTap m_shortcut;
};
