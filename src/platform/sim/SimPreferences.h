#pragma once

#include "platform/Preferences.h"

#include <map>
#include <memory>

// The simulated Mac's preference store: one property-list file per domain at
// <folder>/<domain>.plist. Every write takes the folder's lock, merges the
// change into the file as it is on disk (so a concurrent writer's keys are
// kept) and replaces the file by an atomic rename. Only regular files are
// read. A file that cannot be read as a dictionary (damaged, too deep, too
// large, not a file) reads as an empty domain and is moved aside before the
// next write replaces it; one we may not read is left alone and not written.
class SimPreferences : public Preferences {
public:
    explicit SimPreferences(QString folder);
    ~SimPreferences() override;

    PreferenceDomain& domain(const QString& name) override;

    QString folder() const { return m_folder; }
    // Whether `name` can name a domain file (no path separators, no leading dot
    // but for the global domain's ".GlobalPreferences").
    static bool isValidDomainName(const QString& name);

private:
    QString m_folder;
    std::map<QString, std::unique_ptr<PreferenceDomain>> m_domains;
};
