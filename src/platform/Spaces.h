#pragma once

#include <QObject>

#include <functional>
#include <optional>

// Bits of the application's presentation options as the system reports them.
namespace PresentationOption {
inline constexpr quint32 autoHideDock = 1;
inline constexpr quint32 hideDock = 2;
inline constexpr quint32 autoHideMenuBar = 4;
inline constexpr quint32 hideMenuBar = 8;
} // namespace PresentationOption

// How the window server lays the desktop out: Spaces (a full-screen
// application gets one of its own), the system's presentation options, and
// whether our own windows can be seen.
class Spaces : public QObject {
    Q_OBJECT
public:
    static constexpr int fullScreenSpaceType = 4;

    // The window server's private entry points for Spaces, looked up by name.
    struct Functions {
        std::function<qint32()> defaultConnection;
        // The id of the active Space; 0 for none.
        std::function<quint64(qint32 connection)> activeSpace;
        std::function<int(qint32 connection, quint64 space)> spaceType;
    };

    using QObject::QObject;
    ~Spaces() override = default;

    // None when any of the three cannot be found.
    virtual std::optional<Functions> lookUpFunctions() const = 0;

    // The application's currentSystemPresentationOptions.
    virtual quint32 currentSystemPresentationOptions() const = 0;

    // Whether any part of one of our own windows can be seen (the visible
    // flag of its occlusion state).
    virtual bool isWindowVisible(quint32 windowNumber) const = 0;

Q_SIGNALS:
    // On the main thread, on a later turn.
    void activeSpaceDidChange();
    // May arrive on any thread.
    void presentationOptionsDidChange();
    // One of our windows became visible or fully hidden.
    void occlusionStateDidChange(quint32 windowNumber);
};
