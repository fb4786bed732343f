/*
 * Presents this process as one application of the simulated workspace. Bundle questions are
 * answered from a path and the property list found under it through the places object, while
 * activation and window registration go to the workspace's current application. That application
 * is looked up afresh on each use and may be absent, in which case nothing is activated or
 * registered. The visible window test alone asks Qt instead of the workspace.
 */
#include "platform/sim/SimApplicationObject.h"

#include "platform/sim/PlistFile.h"
#include "platform/sim/SimPlaces.h"
#include "platform/sim/SimWorkspace.h"

#include <QFile>
#include <QGuiApplication>
#include <QWindow>

SimApplicationObject::SimApplicationObject(const SimPlaces& places, SimWorkspace& workspace)
    : m_places(places)
    , m_workspace(workspace)
{
    // Without a current application at this moment the policy stays at accessory until
    // setActivationPolicy() changes it.
    if (const auto own = m_workspace.currentApplication())
        m_policy = own->activationPolicy();
}

QUrl SimApplicationObject::bundleURL() const
{
    return QUrl::fromLocalFile(
        m_bundlePath.isEmpty() ? m_places.applicationsFolder() + QStringLiteral("/Varnet.app") : m_bundlePath);
}

QVariant SimApplicationObject::bundleValue(const QString& key) const
{
    // The property list is read again on each call, so a changed file or bundle path shows at
    // once. An unreadable list, or one whose top level is not a map, gives an invalid value, as
    // does a missing key.
    const auto info
        = PlistFile::readFile(m_places.hostPath(bundleURL().toLocalFile() + QStringLiteral("/Contents/Info.plist")));
    if (!info || info->typeId() != QMetaType::QVariantMap)
        return {};
    return info->toMap().value(key);
}

bool SimApplicationObject::setActivationPolicy(ActivationPolicy policy)
{
    m_policy = policy;
    return true;
}

void SimApplicationObject::activate()
{
    ++m_activations;
    if (const auto own = m_workspace.currentApplication())
        own->activate();
}

bool SimApplicationObject::hasVisibleTitledWindow() const
{
    // Under a plain QCoreApplication there are no windows to ask about.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const auto windows = QGuiApplication::topLevelWindows();
    for (const QWindow* window : windows) {
        if (!window->isVisible())
            continue;
        const Qt::WindowType type = window->type();
        if (type != Qt::Window && type != Qt::Dialog)
            continue;
        if (window->flags().testFlag(Qt::FramelessWindowHint))
            continue;
        return true;
    }
    return false;
}

quint32 SimApplicationObject::registerWindow(const QRectF& frame, int level, bool fixed)
{
    const auto own = m_workspace.currentApplication();
    if (!own)
        return 0;
    // An empty frame would cascade; the window server keeps what it is given.
    const quint32 number = m_workspace.openWindow(own->processIdentifier(), QStringLiteral("Varnet"), QRectF(), level);
    // Zero means that no window was opened, so there is nothing to give a frame to, and the caller
    // gets the zero.
    if (number == 0)
        return 0;
    m_workspace.setWindowFrame(number, frame);
    m_workspace.setWindowFixedFrame(number, fixed);
    return number;
}

void SimApplicationObject::setWindowFrame(quint32 number, const QRectF& frame)
{
    const auto window = m_workspace.window(number);
    const auto own = m_workspace.currentApplication();
    // Numbers of closed windows and of other processes' windows are ignored, and an unchanged
    // frame causes no call to the workspace.
    if (window && own && window->pid == own->processIdentifier() && window->frame != frame)
        m_workspace.setWindowFrame(number, frame);
}
