#pragma once

#include "platform/Places.h"

// The places of the simulated Mac, real folders inside its root.
class SimPlaces : public Places {
public:
    SimPlaces(QString root, QString userName);

    QString rootFolder() const override { return m_root; }
    QString homeFolder() const override;
    QString applicationsFolder() const override;
    QString finderBundle() const override;
    QString trashFolder() const override;
    QString libraryFolder() const override;
    QString volumesFolder() const override;
    QString userName() const override { return m_user; }

    QString hostPath(const QString& macPath) const override;
    QString macPath(const QString& hostPath) const override;

private:
    bool staysInside(const QString& hostPath) const;

    QString m_root;
    QString m_user;
};
