/*
 * Keeps preferences as one property list per domain name inside one folder. Looking up a domain
 * creates it on first use and then hands back the same object, backed by a file when the name can
 * be a file name and by memory alone otherwise. Values are read from a copy in memory, which
 * synchronize and edits refresh. An edit takes the folder's lock, reads the file again, applies
 * one change and replaces the file, so changes other processes made to different keys survive.
 */
#include "platform/sim/FilePreferences.h"

#include "platform/sim/PlistFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Holds the preference folder's write lock for its lifetime.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
    {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.lock"));
        // The lock sits on its own file, not on a plist, because saving replaces the plist and a
        // lock on the replaced file would not guard the new one.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

class FileDomain final : public PreferenceDomain {
public:
    FileDomain(QString name, QString folder)
        : m_name(std::move(name))
        , m_folder(std::move(folder))
        , m_path(m_folder + u'/' + m_name + QStringLiteral(".plist"))
    {
        // An unreadable file counts as empty here and stays where it is; the next edit moves it
        // aside.
        m_values = readFile().value_or(QVariantMap());
    }

    QString name() const override { return m_name; }
    QVariant value(const QString& key) const override { return m_values.value(key); }
    QVariantMap values() const override { return m_values; }
    void synchronize() override { m_values = readFile().value_or(QVariantMap()); }

    void setValue(const QString& key, const QVariant& value) override
    {
        const QVariant stored = PreferenceValue::normalized(value);
        if (!stored.isValid()) {
            remove(key);
            return;
        }
        edit([&](QVariantMap& map) {
            map.insert(key, stored);
            return true;
        });
    }

    void remove(const QString& key) override
    {
        // Taking out a key that is not there reports no change, so edit skips the write.
        edit([&](QVariantMap& map) { return map.remove(key) > 0; });
    }

private:
    // The file's dictionary; an empty one when there is no file; nothing when
    // the file is there but unreadable.
    std::optional<QVariantMap> readFile() const
    {
        QFile file(m_path);
        if (!file.exists())
            return QVariantMap();
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray data = file.readAll();
        if (data.isEmpty())
            return QVariantMap();
        auto parsed = PlistFile::parse(data);
        if (!parsed || PreferenceValue::typeOf(*parsed) != PreferenceValue::Type::dictionary)
            return std::nullopt;
        return parsed->toMap();
    }

    void moveAside() const
    {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QString target = m_path + QStringLiteral(".corrupt-") + stamp;
        // Two files moved aside in the same second would share a name; the second gets the ending
        // -2, the third -3.
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = m_path + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
        QFile::rename(m_path, target);
    }

    template <typename Change>
    void edit(Change change)
    {
        QDir().mkpath(m_folder);
        FolderLock lock(m_folder);
        // Must be read under the lock: starting from m_values instead could write stale values
        // over another process's changes.
        std::optional<QVariantMap> onDisk = readFile();
        if (!onDisk) {
            moveAside();
            onDisk = QVariantMap();
        }
        if (!change(*onDisk)) {
            m_values = *onDisk;
            return;
        }
        // QSaveFile writes to a temporary file and renames it in commit, so synchronize, which
        // takes no lock, finds either the old file or the new one whole.
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(PlistFile::serialize(*onDisk));
            if (file.commit()) {
                m_values = *onDisk;
                return;
            }
        }
        // The store could not be written: keep the change for this run.
        m_values = *onDisk;
    }

    // m_name and m_folder must stay declared before m_path: members are initialised in this order
    // and m_path is built from both.
    QString m_name;
    QString m_folder;
    QString m_path;
    QVariantMap m_values;
};

// A name that cannot be a file: reads empty and keeps its writes in memory.
class MemoryDomain final : public PreferenceDomain {
public:
    explicit MemoryDomain(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }
    QVariant value(const QString& key) const override { return m_values.value(key); }
    QVariantMap values() const override { return m_values; }
    void synchronize() override {}
    void setValue(const QString& key, const QVariant& value) override
    {
        const QVariant stored = PreferenceValue::normalized(value);
        if (stored.isValid())
            m_values.insert(key, stored);
        else
            m_values.remove(key);
    }
    void remove(const QString& key) override { m_values.remove(key); }

private:
    QString m_name;
    QVariantMap m_values;
};

}  // namespace

FilePreferences::FilePreferences(QString folder) : m_folder(std::move(folder)) {}

FilePreferences::~FilePreferences() = default;

bool FilePreferences::isValidDomainName(const QString& name)
{
    // The global domain's file is the one name with a leading dot.
    if (name == QLatin1String(".GlobalPreferences"))
        return true;
    // A slash could lead out of the folder, and a zero character cannot be part of a file name.
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(QChar(0))
        && name.size() <= 200;
}

PreferenceDomain& FilePreferences::domain(const QString& name)
{
    auto it = m_domains.find(name);
    if (it == m_domains.end()) {
        std::unique_ptr<PreferenceDomain> domain;
        if (isValidDomainName(name))
            domain = std::make_unique<FileDomain>(name, m_folder);
        else
            domain = std::make_unique<MemoryDomain>(name);
        // The map owns the object through a pointer, so the returned reference stays good when
        // more domains are added.
        it = m_domains.emplace(name, std::move(domain)).first;
    }
    return *it->second;
}
