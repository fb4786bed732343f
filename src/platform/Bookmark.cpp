/*
 * Builds bookmark data from a path and a volume path, and reads the two back. make() fills the
 * data area first and puts the header in front once the size is known. read() goes the other way:
 * header, table of contents, then the items the table names. Offsets stored in the data count from
 * the start of the data area, not of the whole block, and numbers are 32 bits with the low byte
 * first.
 */
#include "platform/Bookmark.h"

#include <QStringList>

namespace Bookmark {

namespace {

constexpr quint32 headerSize = 48;
constexpr quint32 version = 0x10040000;
constexpr quint32 tocMagic = 0xfffffffe;
constexpr quint32 typeString = 0x0101;
constexpr quint32 typeArray = 0x0601;
constexpr quint32 keyPath = 0x1004;
constexpr quint32 keyVolumePath = 0x2002;
constexpr quint32 maxTocEntries = 4096;

// Low byte first: 0x0601 becomes 01 06 00 00.
void put(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// Items have to start at a multiple of four, because itemAt() refuses other offsets.
void pad(QByteArray& out)
{
    while (out.size() % 4)
        out.append('\0');
}

// Appends an item to the data area; its offset within that area.
quint32 item(QByteArray& area, quint32 type, const QByteArray& payload)
{
    // Taken before anything is written, so it points at the item's length word. That length leaves
    // out the padding: "Users" stores 5 but takes 4 + 4 + 5 + 3 = 16 bytes.
    const quint32 at = quint32(area.size());
    put(area, quint32(payload.size()));
    put(area, type);
    area.append(payload);
    pad(area);
    return at;
}

// Keeps a reference to the data, which must outlive it. u32() takes a position in the whole data
// and tests nothing itself; u32At(), itemAt(), string() and strings() take offsets within the data
// area. Those work only after read() has set m_start and m_end.
class Reader {
public:
    explicit Reader(const QByteArray& data)
        : m_data(data)
    {
    }

    std::optional<Target> read()
    {
        // At 52 bytes or more, the header words at 4 and 12 can be read.
        if (m_data.size() < qsizetype(headerSize) + 4 || !m_data.startsWith("book"))
            return std::nullopt;
        const quint32 total = u32(4);
        const quint32 header = u32(12);
        if (total > quint32(m_data.size()) || header < 16 || header > total - 4)
            return std::nullopt;
        m_start = header;
        m_end = total;
        const auto toc = u32At(0);
        // The table's head is five words: length, magic, identifier, next table and entry count.
        if (!toc || !fits(*toc, 20))
            return std::nullopt;
        const quint32 t = m_start + *toc;
        if (u32(t + 4) != tocMagic)
            return std::nullopt;
        const quint32 count = u32(t + 16);
        if (count > maxTocEntries || !fits(*toc + 20, quint64(count) * 12))
            return std::nullopt;
        std::optional<QStringList> components;
        QString volume = QStringLiteral("/");
        for (quint32 i = 0; i < count; ++i) {
            // An entry is 12 bytes: the key, the item's offset and a third word that is not used
            // here.
            const quint32 entry = t + 20 + i * 12;
            const quint32 key = u32(entry);
            const quint32 offset = u32(entry + 4);
            if (key == keyPath) {
                components = strings(offset);
                // A path or volume entry that is present but unreadable refuses the whole
                // bookmark. The default volume "/" stands only when there is no volume entry.
                if (!components)
                    return std::nullopt;
            } else if (key == keyVolumePath) {
                const auto v = string(offset);
                if (!v || !v->startsWith(u'/'))
                    return std::nullopt;
                volume = *v;
            }
        }
        // A bookmark made for "/" has no components, so it reads back as nothing.
        if (!components || components->isEmpty())
            return std::nullopt;
        // Each component must be a single name. A slash inside one would add levels to the joined
        // path, and a null character would end it early in system calls.
        for (const QString& c : *components)
            if (c.isEmpty() || c == QLatin1String(".") || c == QLatin1String("..") || c.contains(u'/')
                || c.contains(QChar(0)))
                return std::nullopt;
        return Target { u'/' + components->join(u'/'), volume };
    }

private:
    quint32 u32(quint32 at) const
    {
        quint32 v = 0;
        // The quint8 cast matters where char is signed: a byte of 0x80 or more would otherwise set
        // all the higher bits.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | quint8(m_data[qsizetype(at) + i]);
        return v;
    }
    // Whether length bytes at an offset of the data area lie inside it.
    bool fits(quint64 offset, quint64 length) const
    {
        const quint64 size = m_end - m_start;
        // The subtraction is made only once offset <= size holds, so it cannot wrap, as adding
        // offset and length could.
        return offset <= size && length <= size - offset;
    }
    std::optional<quint32> u32At(quint64 offset) const
    {
        if (!fits(offset, 4))
            return std::nullopt;
        return u32(m_start + quint32(offset));
    }
    // An item's type and payload place.
    std::optional<std::pair<quint32, std::pair<quint32, quint32>>> itemAt(quint32 offset) const
    {
        if (offset % 4 || !fits(offset, 8))
            return std::nullopt;
        const quint32 length = u32(m_start + offset);
        const quint32 type = u32(m_start + offset + 4);
        if (!fits(quint64(offset) + 8, length))
            return std::nullopt;
        // The place returned counts from the start of the whole data, ready for u32() and m_data.
        return std::pair { type, std::pair { m_start + offset + 8, length } };
    }
    std::optional<QString> string(quint32 offset) const
    {
        const auto it = itemAt(offset);
        if (!it || it->first != typeString)
            return std::nullopt;
        return QString::fromUtf8(m_data.constData() + it->second.first, it->second.second);
    }
    std::optional<QStringList> strings(quint32 offset) const
    {
        const auto it = itemAt(offset);
        // The payload is a row of 4-byte offsets to string items, so a remainder means it is
        // damaged.
        if (!it || it->first != typeArray || it->second.second % 4)
            return std::nullopt;
        QStringList out;
        for (quint32 i = 0; i < it->second.second / 4; ++i) {
            const auto s = string(u32(it->second.first + 4 * i));
            // One bad component fails the list, so that no path comes back with a level missing.
            if (!s)
                return std::nullopt;
            out.append(*s);
        }
        return out;
    }

    const QByteArray& m_data;
    quint32 m_start = 0;
    quint32 m_end = 0;
};

} // namespace

QByteArray make(const QString& macPath, const QString& volumePath)
{
    QByteArray area;
    put(area, 0); // the first table's offset, filled in below
    QByteArray offsets;
    for (const QString& c : macPath.split(u'/', Qt::SkipEmptyParts))
        put(offsets, item(area, typeString, c.toUtf8()));
    const quint32 path = item(area, typeArray, offsets);
    const quint32 volume = item(area, typeString, volumePath.toUtf8());
    // The table comes last because it needs the offsets of the items. For "/Users/Shared" the
    // names are at 4 and 20, the array at 36, the volume at 52 and the table at 64.
    const quint32 toc = quint32(area.size());
    put(area, 20 + 2 * 12);
    put(area, tocMagic);
    put(area, 1); // identifier
    put(area, 0); // no next table
    put(area, 2);
    for (const auto& [key, offset] : { std::pair { keyPath, path }, std::pair { keyVolumePath, volume } }) {
        put(area, key);
        put(area, offset);
        put(area, 0);
    }
    // Overwrites the placeholder word at the front of the area, the one read() follows to the
    // table.
    for (int i = 0; i < 4; ++i)
        area[i] = char((toc >> (8 * i)) & 0xff);

    QByteArray out("book");
    put(out, headerSize + quint32(area.size()));
    put(out, version);
    put(out, headerSize);
    // 16 bytes are written by now, so 32 zeros bring the header to its 48.
    out.append(QByteArray(int(headerSize) - out.size(), '\0'));
    out.append(area);
    return out;
}

std::optional<Target> read(const QByteArray& data)
{
    return Reader(data).read();
}

} // namespace Bookmark
