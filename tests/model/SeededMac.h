#pragma once

#include "ModelFixture.h"

#include "model/DockModel.h"
#include "platform/sim/SeedMac.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>

// A freshly seeded simulated Mac with the helpers the model's scenarios use.
struct SeededMac : ModelFixture {
    SeededMac() { mac->seedIfEmpty(); }

    SimWorkspace& ws() { return mac->workspace(); }
    QString appPath(const QString& name) const
    {
        const SeedMac::Application* app = SeedMac::applicationNamed(name);
        return app ? SeedMac::bundleMacPath(*app)
                   : mac->places().applicationsFolder() + u'/' + name + QStringLiteral(".app");
    }
    QUrl appURL(const QString& name) const { return QUrl::fromLocalFile(appPath(name)); }
    QString appID(const QString& name) const { return DockItem::idFor(appURL(name), mac->fileOperations()); }
    // Paths of the Mac; host() is where one is on this machine, for writing
    // the files a scenario starts from.
    QString home() const { return mac->places().homeFolder(); }
    QString trash() const { return mac->places().trashFolder(); }
    QString host(const QString& macPath) const { return mac->hostPath(macPath); }
    // Writes a file at a path of the Mac, with its folders; gives the path.
    QString write(const QString& macPath, const QByteArray& content = "x") const
    {
        const QString path = host(macPath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return macPath;
    }
    QStringList entries(const QString& macFolder) const
    {
        return QDir(host(macFolder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    bool exists(const QString& macPath) const { return QFileInfo::exists(host(macPath)); }

    SimRunningApplicationPtr launch(const QString& name, LaunchOptions options = {})
    {
        return ws().launch(appURL(name), options);
    }
    void emptyTrashFolder()
    {
        QDir folder(host(trash()));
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
