#include "platform/sim/SimApplicationObject.h"

#include "platform/Places.h"
#include "platform/sim/PlistFile.h"

#include <QFile>
#include <QGuiApplication>
#include <QWindow>

SimApplicationObject::SimApplicationObject(const Places& places, Workspace& workspace)
    : m_places(places)
    , m_workspace(workspace)
{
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
    QFile file(bundleURL().toLocalFile() + QStringLiteral("/Contents/Info.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto info = PlistFile::parse(file.readAll());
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
