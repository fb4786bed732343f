#pragma once

#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The window server's list of windows, as dictionaries keyed like the Mac's
// window-info keys. Bounds are dictionaries of "X", "Y", "Width", "Height"
// in points with a top-left origin on the main screen.
namespace WindowInfo {
// Numbers of window and accessibility dictionaries: the preferences' strict
// reading, except that a Boolean is never a number here and an integer entry
// must be stored as one (the window server keeps the three apart). Nothing
// for any other type, a non-finite real, or an integer past 64 bits.
std::optional<qint64> integer(const QVariant& value);
std::optional<double> real(const QVariant& value);

inline constexpr char number[] = "kCGWindowNumber";
inline constexpr char layer[] = "kCGWindowLayer";
inline constexpr char ownerPID[] = "kCGWindowOwnerPID";
inline constexpr char ownerName[] = "kCGWindowOwnerName";
inline constexpr char name[] = "kCGWindowName";
inline constexpr char alpha[] = "kCGWindowAlpha";
inline constexpr char bounds[] = "kCGWindowBounds";
inline constexpr char isOnscreen[] = "kCGWindowIsOnscreen";

// Window list options, combined as bits.
inline constexpr quint32 optionAll = 0;
inline constexpr quint32 optionOnScreenOnly = 1;
inline constexpr quint32 optionOnScreenAboveWindow = 2;
inline constexpr quint32 optionOnScreenBelowWindow = 4;
inline constexpr quint32 optionIncludingWindow = 8;
inline constexpr quint32 excludeDesktopElements = 16;

// Window levels by level key, as CGWindowLevelForKey answers.
inline constexpr int dockLevelKey = 7;
inline constexpr int mainMenuLevelKey = 8;
int levelForKey(int key);

// The rectangle of a bounds dictionary; nothing when it is not one.
std::optional<QRectF> rectFromDictionary(const QVariant& value);
QVariantMap dictionaryFromRect(const QRectF& rect);
} // namespace WindowInfo

class WindowServer {
public:
    virtual ~WindowServer() = default;

    // The windows the options select, front to back; nothing when the list
    // cannot be had. relativeToWindow is the window number the "above" and
    // "below" options refer to (0: none).
    virtual std::optional<QVariantList> windowList(quint32 options, quint32 relativeToWindow = 0) const = 0;

    // The Dock's private CoreDockSendNotification (a notification name and an
    // argument), looked up by name; none where the Dock does not offer it.
    using DockNotification = std::function<void(const QString& name, int argument)>;
    virtual DockNotification lookUpDockNotification() const { return {}; }
};
