#pragma once

#include "platform/Workspace.h"

#include <QRectF>
#include <QUrl>
#include <QVariant>

// This process as an application: its own bundle, how it takes part in the
// user interface, and its windows.
class ApplicationObject {
public:
    virtual ~ApplicationObject() = default;

    virtual QUrl bundleURL() const = 0;
    // A value of the bundle's Info.plist, invalid when absent or unreadable.
    virtual QVariant bundleValue(const QString& key) const = 0;

    virtual ActivationPolicy activationPolicy() const = 0;
    virtual bool setActivationPolicy(ActivationPolicy policy) = 0;
    virtual void activate() = 0;
    // Whether one of our windows with a title bar is on screen.
    virtual bool hasVisibleTitledWindow() const = 0;

    // Makes one of our windows known to the window server at that frame and
    // level, and gives the number it goes by there (0: none). A fixed window
    // cannot be moved or resized by other programs through accessibility.
    virtual quint32 registerWindow(const QRectF& /*frame*/, int /*level*/, bool /*fixed*/) { return 0; }
    virtual void setWindowFrame(quint32 /*number*/, const QRectF& /*frame*/) { }
};
