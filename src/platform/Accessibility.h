#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// One element of another application's user interface (an application, a
// window, a list or a tile of the macOS Dock). A plain value: equal elements
// stand for the same thing, and hash() is stable for the element's life.
class AXElement {
public:
    enum class Kind { none, application, window, dockList, dockTile, menu, menuItem };

    AXElement() = default;
    AXElement(Kind kind, qint32 pid, quint64 id)
        : m_kind(kind)
        , m_pid(pid)
        , m_id(id)
    {
    }

    Kind kind() const { return m_kind; }
    qint32 processID() const { return m_pid; }
    quint64 id() const { return m_id; }
    bool isNull() const { return m_kind == Kind::none; }

    // The element's hash as the system gives it (an unsigned machine word).
    quint64 hash() const;

    friend bool operator==(const AXElement&, const AXElement&) = default;

private:
    Kind m_kind = Kind::none;
    qint32 m_pid = 0;
    quint64 m_id = 0;
};

using AXElementList = QList<AXElement>;

Q_DECLARE_METATYPE(AXElement)

inline size_t qHash(const AXElement& element, size_t seed = 0)
{
    return ::qHash(element.hash(), seed);
}

enum class AXError {
    success,
    failure,
    illegalArgument,
    invalidElement,
    cannotComplete, // the application did not answer in time
    attributeUnsupported,
    actionUnsupported,
    noValue,
    apiDisabled, // this process is not trusted for accessibility
};

// The answer to an attribute read. Values are QString, bool, qint64, QUrl,
// QPointF, QSizeF, AXElement or AXElementList.
struct AXResult {
    AXError error = AXError::success;
    QVariant value;

    bool ok() const { return error == AXError::success; }
    // The value when the read succeeded and it has that type.
    std::optional<QString> string() const;
    std::optional<bool> boolean() const;
    std::optional<qint64> integer() const;
    // A URL value, given as a URL or as its absolute string.
    std::optional<QUrl> url() const;
    // The absolute string of a URL value exactly as the element gives it.
    std::optional<QString> absoluteString() const;
    AXElementList elements() const; // empty unless a list of elements
    std::optional<AXElement> element() const;
    std::optional<QPointF> point() const;
    std::optional<QSizeF> size() const;
};

namespace AXAttribute {
inline constexpr char role[] = "AXRole";
inline constexpr char subrole[] = "AXSubrole";
inline constexpr char title[] = "AXTitle";
inline constexpr char children[] = "AXChildren";
inline constexpr char windows[] = "AXWindows";
inline constexpr char minimized[] = "AXMinimized";
inline constexpr char position[] = "AXPosition";
inline constexpr char size[] = "AXSize";
inline constexpr char mainWindow[] = "AXMain";
inline constexpr char focused[] = "AXFocused";
inline constexpr char frontmost[] = "AXFrontmost";
inline constexpr char hidden[] = "AXHidden";
inline constexpr char statusLabel[] = "AXStatusLabel";
inline constexpr char url[] = "AXURL";
inline constexpr char fullScreen[] = "AXFullScreen";
inline constexpr char focusedWindow[] = "AXFocusedWindow";
inline constexpr char menuBar[] = "AXMenuBar";
inline constexpr char enabled[] = "AXEnabled";
inline constexpr char identifier[] = "AXIdentifier";
inline constexpr char menuItemMarkChar[] = "AXMenuItemMarkChar";
// Bits: 1 Shift, 2 Option, 4 Control, 8 no Command.
inline constexpr char menuItemCmdModifiers[] = "AXMenuItemCmdModifiers";
} // namespace AXAttribute

namespace AXNotification {
inline constexpr char windowCreated[] = "AXWindowCreated";
inline constexpr char windowMoved[] = "AXWindowMoved";
inline constexpr char windowResized[] = "AXWindowResized";
inline constexpr char windowMiniaturized[] = "AXWindowMiniaturized";
inline constexpr char windowDeminiaturized[] = "AXWindowDeminiaturized";
inline constexpr char elementDestroyed[] = "AXUIElementDestroyed";
} // namespace AXNotification

// Called with the element a notification is about and the notification's name.
using AXObserverCallback = std::function<void(const AXElement& element, const QString& notification)>;

namespace AXAction {
inline constexpr char raise[] = "AXRaise";
inline constexpr char press[] = "AXPress";
inline constexpr char showMenu[] = "AXShowMenu";
inline constexpr char cancel[] = "AXCancel";
} // namespace AXAction

// The accessibility interface: reading and changing other applications'
// windows and the macOS Dock's tiles. Without trust every call fails with
// apiDisabled, so every read gives its empty answer.
class Accessibility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Accessibility() override = default;

    // Whether this process may use the interface; with prompt, the system
    // asks the user to allow it when it may not.
    virtual bool isProcessTrusted(bool prompt = false) = 0;

    virtual AXElement applicationElement(qint32 pid) const = 0;
    // How long a call waits for the application before it fails with
    // cannotComplete.
    virtual AXError setMessagingTimeout(const AXElement& element, double seconds) = 0;

    virtual AXResult attributeValue(const AXElement& element, const QString& attribute) const = 0;
    virtual AXError setAttributeValue(const AXElement& element, const QString& attribute, const QVariant& value) = 0;
    virtual AXError performAction(const AXElement& element, const QString& action) = 0;

    // The window-server number of an accessibility window; none for other
    // elements or a window that is gone.
    virtual std::optional<quint32> windowNumber(const AXElement& element) const = 0;

    // An observer of one application's notifications. It delivers nothing
    // until it is scheduled on the main run loop, and nothing once taken off;
    // deliveries come on the main thread on a later turn. 0 on failure.
    virtual quint64 createObserver(qint32 pid, AXObserverCallback callback, AXError* error = nullptr) = 0;
    virtual AXError addNotification(quint64 observer, const AXElement& element, const QString& notification) = 0;
    virtual void scheduleObserver(quint64 observer, bool scheduled) = 0;

Q_SIGNALS:
    // An application's windows appeared, vanished, moved, were renamed,
    // minimised or restored. Delivered on the main thread, only while trusted.
    void windowsChanged(qint32 pid);
};
