#include "platform/sim/SimPreferences.h"

#include "platform/sim/PlistFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds the preference folder's write lock for its lifetime.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
    {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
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
        load();
    }

    QString name() const override { return m_name; }
    QVariant value(const QString& key) const override { return m_values.value(key); }
    QVariantMap values() const override { return m_values; }
    QString lastWriteError() const override { return m_error; }

    void synchronize() override
    {
        if (m_pending.isEmpty())
            load();
        else
            flush();
    }

    bool setValue(const QString& key, const QVariant& value) override
    {
        if (PlistFile::isTooDeep(value)) {
            m_error = QStringLiteral("the value nests deeper than %1 levels").arg(PlistFile::maxDepth);
            qWarning("Preferences: %s of %s was not set: %s", qPrintable(key), qPrintable(m_name), qPrintable(m_error));
            return false;
        }
        const QVariant stored = PreferenceValue::normalized(value);
        if (!stored.isValid())
            return remove(key);
        m_pending.insert(key, stored);
        return flush();
    }

    bool remove(const QString& key) override
    {
        m_pending.insert(key, QVariant());
        return flush();
    }

private:
    enum class Disk { ok, corrupt, unreadable };

    // The file's dictionary, an empty one when there is no file. A file we
    // may not read is not damaged and never moved aside.
    Disk readDisk(QVariantMap* out) const
    {
        out->clear();
        QByteArray data;
        switch (PlistFile::readBytes(m_path, &data)) {
        case PlistFile::ReadStatus::missing:
            return Disk::ok;
        case PlistFile::ReadStatus::denied:
        case PlistFile::ReadStatus::failed:
            return Disk::unreadable;
        case PlistFile::ReadStatus::notAFile:
        case PlistFile::ReadStatus::tooLarge:
            return Disk::corrupt;
        case PlistFile::ReadStatus::ok:
            break;
        }
        if (data.isEmpty())
            return Disk::ok;
        const auto parsed = PlistFile::parse(data);
        if (!parsed || PreferenceValue::typeOf(*parsed) != PreferenceValue::Type::dictionary)
            return Disk::corrupt;
        *out = parsed->toMap();
        return Disk::ok;
    }

    // Changes not yet on disk win over what the file says.
    QVariantMap withPending(QVariantMap map, bool* changed = nullptr) const
    {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it.value().isValid()) {
                map.insert(it.key(), it.value());
                if (changed)
                    *changed = true;
            } else if (map.remove(it.key()) > 0 && changed) {
                *changed = true;
            }
        }
        return map;
    }

    // What tells one version of the file from another without reading it.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified {};
        timespec changed {};

        bool operator==(const FileStamp& o) const
        {
            return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec
                && modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec
                && changed.tv_nsec == o.changed.tv_nsec;
        }
    };

    FileStamp stamp() const
    {
        FileStamp s;
        struct stat st { };
        if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
            return s;
        s.device = st.st_dev;
        s.inode = st.st_ino;
        s.size = st.st_size;
        s.modified = st.st_mtim;
        s.changed = st.st_ctim;
        return s;
    }

    // Watchers synchronize often; a file nobody has touched since it was
    // last read is not read and parsed again.
    void load()
    {
        const FileStamp now = stamp();
        if (m_loaded && *m_loaded == now && m_pending.isEmpty())
            return;
        QVariantMap onDisk;
        readDisk(&onDisk);
        m_values = withPending(onDisk);
        // File times are coarse: a change within the same tick as the read
        // keeps the stamp, so only a file settled for a second is trusted.
        timespec clock {};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        if (now.changed.tv_sec + 1 < clock.tv_sec)
            m_loaded = now;
        else
            m_loaded.reset();
    }

    bool moveAside() const
    {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QString target = m_path + QStringLiteral(".corrupt-") + stamp;
        for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
            target = m_path + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
        // Renames the entry itself, a link or a FIFO included; nothing is opened.
        return ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) == 0;
    }

    // Writes a temporary file beside the domain's and renames it over the
    // domain's entry: a reader sees the old file or the new one, never part
    // of one, and a link there is replaced rather than written through.
    QString replaceFile(const QByteArray& contents) const
    {
        if (contents.isEmpty())
            return QStringLiteral("the values have no property-list form");
        const QByteArray path = QFile::encodeName(m_path);
        mode_t mode = 0600;
        struct stat st { };
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            // A read-only file is its owner's choice, and stays as it is.
            if (::access(path.constData(), W_OK) != 0)
                return QStringLiteral("%1 is read-only").arg(m_path);
            mode = st.st_mode & 07777;
        }
        QByteArray temporary
            = QFile::encodeName(m_folder + QStringLiteral("/.") + m_name + QStringLiteral(".plist.XXXXXX"));
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return QStringLiteral("cannot write in %1: %2").arg(m_folder, QString::fromLocal8Bit(std::strerror(errno)));
        const auto failWith = [&](int error) {
            ::close(fd);
            ::unlink(temporary.constData());
            return QStringLiteral("cannot write %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(error)));
        };
        ::fchmod(fd, mode);
        for (qsizetype done = 0; done < contents.size();) {
            const ssize_t n = ::write(fd, contents.constData() + done, size_t(contents.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return failWith(n < 0 ? errno : ENOSPC);
            done += n;
        }
        if (::fsync(fd) != 0)
            return failWith(errno);
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(temporary.constData());
            return QStringLiteral("cannot write %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(error)));
        }
        if (::rename(temporary.constData(), path.constData()) != 0) {
            const int error = errno;
            ::unlink(temporary.constData());
            return QStringLiteral("cannot replace %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(error)));
        }
        return {};
    }

    // Merges the pending changes into the file as it is on disk (so a
    // concurrent writer's keys are kept) and writes the result.
    bool flush()
    {
        m_loaded.reset();
        QDir().mkpath(m_folder);
        FolderLock lock(m_folder);
        QVariantMap onDisk;
        const Disk state = readDisk(&onDisk);
        bool changed = false;
        const QVariantMap merged = withPending(onDisk, &changed);
        QString error;
        if (state == Disk::unreadable)
            error = QStringLiteral("%1 cannot be read, so it is not replaced").arg(m_path);
        else if (state == Disk::corrupt && !moveAside())
            error = QStringLiteral("%1 is damaged and cannot be moved aside").arg(m_path);
        else if (changed)
            error = replaceFile(PlistFile::serialize(merged));
        m_values = merged;
        const bool sameAsBefore = error == m_error;
        m_error = error;
        if (error.isEmpty()) {
            m_pending.clear();
            return true;
        }
        // Kept for this run and tried again with the next write; said once.
        if (!sameAsBefore)
            qWarning("Preferences: a change to %s was not saved: %s", qPrintable(m_name), qPrintable(error));
        return false;
    }

    QString m_name;
    QString m_folder;
    QString m_path;
    QVariantMap m_values;
    QMap<QString, QVariant> m_pending; // an invalid value: removed
    QString m_error;
    std::optional<FileStamp> m_loaded; // the file as last read into m_values
};

// A name that cannot be a file: reads empty and keeps its writes in memory,
// answering that they were not stored.
class MemoryDomain final : public PreferenceDomain {
public:
    explicit MemoryDomain(QString name)
        : m_name(std::move(name))
    {
    }
    QString name() const override { return m_name; }
    QVariant value(const QString& key) const override { return m_values.value(key); }
    QVariantMap values() const override { return m_values; }
    QString lastWriteError() const override
    {
        return QStringLiteral("\"%1\" cannot name a preference file").arg(m_name);
    }
    void synchronize() override { }
    bool setValue(const QString& key, const QVariant& value) override
    {
        if (PlistFile::isTooDeep(value))
            return false;
        const QVariant stored = PreferenceValue::normalized(value);
        if (stored.isValid())
            m_values.insert(key, stored);
        else
            m_values.remove(key);
        return false;
    }
    bool remove(const QString& key) override
    {
        m_values.remove(key);
        return false;
    }

private:
    QString m_name;
    QVariantMap m_values;
};

} // namespace

SimPreferences::SimPreferences(QString folder)
    : m_folder(std::move(folder))
{
}

SimPreferences::~SimPreferences() = default;

bool SimPreferences::isValidDomainName(const QString& name)
{
    // The global domain's file is the one name with a leading dot.
    if (name == QLatin1String(".GlobalPreferences"))
        return true;
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(QChar(0))
        && name.size() <= 200;
}

PreferenceDomain& SimPreferences::domain(const QString& name)
{
    auto it = m_domains.find(name);
    if (it == m_domains.end()) {
        std::unique_ptr<PreferenceDomain> domain;
        if (isValidDomainName(name))
            domain = std::make_unique<FileDomain>(name, m_folder);
        else
            domain = std::make_unique<MemoryDomain>(name);
        it = m_domains.emplace(name, std::move(domain)).first;
    }
    return *it->second;
}
