#pragma once

#include "platform/Places.h"

// The places of the simulated Mac. Its "/" is a folder of this machine, the
// root; the places are paths of the Mac, and only the simulated Mac's own
// file layer turns them into paths under the root.
class SimPlaces : public Places {
public:
    SimPlaces(QString root, QString userName);

    QString rootFolder() const override { return QStringLiteral("/"); }
    QString homeFolder() const override;
    QString applicationsFolder() const override;
    QString finderBundle() const override;
    QString trashFolder() const override;
    QString libraryFolder() const override;
    QString volumesFolder() const override;
    QString userName() const override { return m_user; }

    // The root folder on this machine.
    QString hostRoot() const { return m_root; }
    // A path of the Mac ("/Applications/Safari.app") to where it is under
    // the root, and back. hostPath gives nothing for a relative path or one
    // that would leave the Mac's "/" (through "..", or a link that leads
    // out); macPath gives nothing for a place outside the root.
    QString hostPath(const QString& macPath) const;
    QString macPath(const QString& hostPath) const;
    // What two paths of the Mac that name the same item share: the resolved
    // place under the root, or the path itself when it cannot be reached.
    QString identityOf(const QString& macPath) const;
    // Whether a path of the Mac opens as a folder for reading in one call,
    // with no link anywhere on its way: then it lies under the root and can
    // be listed. False says only that the long way (hostPath, then a look at
    // the folder) must answer: a link on the way, nothing there, no access.
    bool opensAsFolderWithoutLinks(const QString& macPath) const;

private:
    QString underRoot(const QString& macPath) const;
    bool staysInside(const QString& hostPath) const;

    QString m_root;
    QString m_user;
};
