#pragma once

#include "platform/ApplicationObject.h"

class SimPlaces;
class SimWorkspace;

// Our own application on the simulated Mac: the bundle is Varnet.app in the
// Mac's Applications folder; the windows are this process's Qt windows.
class SimApplicationObject : public ApplicationObject {
public:
    SimApplicationObject(const SimPlaces& places, SimWorkspace& workspace);

    QUrl bundleURL() const override;
    QVariant bundleValue(const QString& key) const override;
    ActivationPolicy activationPolicy() const override { return m_policy; }
    bool setActivationPolicy(ActivationPolicy policy) override;
    void activate() override;
    bool hasVisibleTitledWindow() const override;
    // Our windows are windows of our own process in the simulated world.
    quint32 registerWindow(const QRectF& frame, int level, bool fixed) override;
    void setWindowFrame(quint32 number, const QRectF& frame) override;

    // Where the bundle is, for a run from another place.
    void setBundlePath(const QString& path) { m_bundlePath = path; }
    int activationCount() const { return m_activations; }

private:
    const SimPlaces& m_places;
    SimWorkspace& m_workspace;
    QString m_bundlePath;
    ActivationPolicy m_policy = ActivationPolicy::accessory;
    int m_activations = 0;
};
