#pragma once

#include "platform/Workspace.h"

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
};
