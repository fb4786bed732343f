#pragma once

#include "ModelFixture.h"

#include "model/DockModel.h"
#include "platform/sim/SeedMac.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

// A freshly seeded simulated Mac with the helpers the model's scenarios use.
struct SeededMac : ModelFixture {
    SeededMac() { mac->seedIfEmpty(); }

    SimWorkspace& ws() { return mac->workspace(); }
    QString appPath(const QString& name) const
    {
        const SeedMac::Application* app = SeedMac::applicationNamed(name);
        return app ? mac->places().hostPath(SeedMac::bundleMacPath(*app))
                   : mac->places().applicationsFolder() + u'/' + name + QStringLiteral(".app");
    }
    QUrl appURL(const QString& name) const { return QUrl::fromLocalFile(appPath(name)); }
    QString appID(const QString& name) const { return DockItem::idFor(appURL(name)); }
    QString home() const { return mac->places().homeFolder(); }
    QString trash() const { return mac->places().trashFolder(); }

    SimRunningApplicationPtr launch(const QString& name, LaunchOptions options = {})
    {
        return ws().launch(appURL(name), options);
    }
    void emptyTrashFolder()
    {
        QDir folder(trash());
        for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QFile::remove(folder.filePath(name));
    }
};

inline QStringList ids(const QList<DockItem>& items)
{
    QStringList out;
    for (const DockItem& item : items)
        out.append(item.id);
    return out;
}

inline QStringList names(const QList<DockItem>& items)
{
    QStringList out;
    for (const DockItem& item : items)
        out.append(item.name);
    return out;
}

inline const DockItem* find(const QList<DockItem>& items, const QString& id)
{
    for (const DockItem& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

// Lets the simulated Mac's queued notifications arrive.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
