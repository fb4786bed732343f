/*
 * Turns binary property lists into QVariant trees and back, and packs and unpacks keyed archives,
 * whose objects sit in one flat list and point at each other by UID. Reading an archive takes two
 * passes: Reader follows the offset table from the top object and yields values with UIDs among
 * them, then Unarchiver follows those UIDs from the root. Writing mirrors this: Archiver builds
 * the flat list, and Writer numbers the values before it emits bytes. Both reading classes keep
 * finished results and the indexes in progress, so shared objects are read once and cycles fail.
 * One failed object fails the whole result.
 */
#include "platform/KeyedArchive.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimeZone>

#include <cstring>
#include <limits>

namespace KeyedArchive {

namespace {

// Shared by Reader and Unarchiver, which each count from 0 at their own root and refuse depth 65,
// so hostile nesting cannot exhaust the stack.
constexpr int maxDepth = 64;
// Seconds from 1970 to the Mac's reference date, 2001-01-01.
constexpr double referenceDateOffset = 978307200.0;

// Holds the state of one parse. read() must validate the trailer and set the sizes, count and
// table position before object() or inObjects() can be used.
class Reader {
public:
    explicit Reader(const QByteArray& data)
        : m_data(data)
    {
    }

    std::optional<QVariant> read()
    {
        const qsizetype n = m_data.size();
        // 40 bytes is the least that holds the 8-byte header and the 32-byte trailer, so the fixed
        // trailer reads below need no further bounds check.
        if (n < 8 + 32 || std::memcmp(m_data.constData(), "bplist00", 8) != 0)
            return std::nullopt;
        const qsizetype trailer = n - 32;
        m_offsetSize = quint8(m_data[trailer + 6]);
        m_refSize = quint8(m_data[trailer + 7]);
        const quint64 count = uint(trailer + 8, 8);
        const quint64 top = uint(trailer + 16, 8);
        const quint64 table = uint(trailer + 24, 8);
        // Sizes up to 8 fit the 64-bit result of uint(). Refusing 0 also keeps the division in the
        // next check defined; that check divides instead of multiplying so that a huge count
        // cannot overflow.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return std::nullopt;
        // The table lies between the header and the trailer, whole.
        if (count == 0 || table < 8 || table > quint64(trailer) || count > (quint64(trailer) - table) / m_offsetSize)
            return std::nullopt;
        if (top >= count)
            return std::nullopt;
        m_count = count;
        m_table = qsizetype(table);
        return object(top, 0);
    }

private:
    // Reads a big-endian number, so the bytes 01 02 give 258 on any host. It checks no bounds: the
    // caller must have made sure that size bytes exist at this position.
    quint64 uint(qsizetype at, int size) const
    {
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | quint8(m_data[at + i]);
        return v;
    }
    // Whether length bytes from at lie between the header and the offset table. It compares with
    // the room left rather than adding, so a huge length cannot wrap: with the table at 100,
    // position 98 has room for 2 bytes and not for 3.
    bool inObjects(qsizetype at, quint64 length) const
    {
        return at >= 8 && at <= m_table && length <= quint64(m_table - at);
    }

    // The length of a data, string, array or dictionary object; its bytes
    // start at *start.
    std::optional<quint64> length(qsizetype at, quint8 low, qsizetype* start) const
    {
        // A low nibble up to 14 is the length itself: marker 0x53 is a string of 3 bytes that
        // starts right after it. Only the length is worked out here; callers still check that the
        // contents fit.
        if (low != 0x0f) {
            *start = at + 1;
            return low;
        }
        if (!inObjects(at + 1, 1))
            return std::nullopt;
        // A nibble of 15 means that an integer object with the length follows. For 5f 10 14 the
        // size is 1, the length 20, and the contents start 3 bytes after the marker.
        const quint8 marker = quint8(m_data[at + 1]);
        if ((marker & 0xf0) != 0x10 || (marker & 0x0f) > 3)
            return std::nullopt;
        const int size = 1 << (marker & 0x0f);
        if (!inObjects(at + 2, size))
            return std::nullopt;
        *start = at + 2 + size;
        return uint(at + 2, size);
    }

    // Gives the value of the object with this index, parsing it on first use. Containers call back
    // here through parse() for each reference, one level deeper.
    std::optional<QVariant> object(quint64 index, int depth)
    {
        if (index >= m_count || depth > maxDepth)
            return std::nullopt;
        // Many containers may refer to one object. Without this, nested arrays that each name the
        // next one twice would double the work at every level.
        if (const auto found = m_done.constFind(index); found != m_done.cend())
            return *found;
        if (m_reading.contains(index))
            return std::nullopt; // a container that holds itself
        // The index stays marked while parse() runs, so a reference back to it from further down
        // is caught by the check above instead of recursing.
        m_reading.insert(index);
        std::optional<QVariant> value = parse(index, depth);
        m_reading.remove(index);
        if (value)
            m_done.insert(index, *value);
        return value;
    }

    // Decodes one object by its marker byte: the high nibble selects the type, the low one carries
    // a size or length. An empty optional means malformed input, while a null object is a filled
    // optional that holds a null QVariant.
    std::optional<QVariant> parse(quint64 index, int depth)
    {
        // object() has checked index against m_count, and read() has checked that the table holds
        // that many entries, so this read stays inside the table.
        const quint64 offset = uint(m_table + qsizetype(index) * m_offsetSize, m_offsetSize);
        // The marker itself must lie in the object area; each case then checks the bytes that
        // follow it.
        if (offset < 8 || offset >= quint64(m_table))
            return std::nullopt;
        const qsizetype at = qsizetype(offset);
        const quint8 marker = quint8(m_data[at]);
        const quint8 low = marker & 0x0f;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x00)
                return QVariant();
            if (marker == 0x08 || marker == 0x09)
                return QVariant(marker == 0x09);
            return std::nullopt;
        case 0x1: {
            if (low > 3)
                return std::nullopt;
            const int size = 1 << low;
            if (!inObjects(at + 1, size))
                return std::nullopt;
            // uint() fills with zeros, so one byte ff gives 255, while eight of them become -1 in
            // the cast.
            const quint64 raw = uint(at + 1, size);
            // Eight bytes are signed; shorter ones are not.
            return QVariant(size == 8 ? qint64(raw) : qint64(raw));
        }
        case 0x2: {
            if (low != 2 && low != 3)
                return std::nullopt;
            const int size = 1 << low;
            if (!inObjects(at + 1, size))
                return std::nullopt;
            return QVariant(real(at + 1, size));
        }
        case 0x3: {
            if (marker != 0x33 || !inObjects(at + 1, 8))
                return std::nullopt;
            const double seconds = real(at + 1, 8);
            // Written as a negated range so that NaN is refused too, since it fails both
            // comparisons. The bound also keeps the milliseconds below within qint64.
            if (!(seconds > -1e12 && seconds < 1e12))
                return std::nullopt;
            return QVariant(
                QDateTime::fromMSecsSinceEpoch(qint64((seconds + referenceDateOffset) * 1000), QTimeZone::utc()));
        }
        case 0x4: {
            qsizetype start = 0;
            const auto n = length(at, low, &start);
            if (!n || !inObjects(start, *n))
                return std::nullopt;
            return QVariant(m_data.mid(start, qsizetype(*n)));
        }
        case 0x5: {
            qsizetype start = 0;
            const auto n = length(at, low, &start);
            if (!n || !inObjects(start, *n))
                return std::nullopt;
            return QVariant(QString::fromLatin1(m_data.constData() + start, qsizetype(*n)));
        }
        case 0x6: {
            qsizetype start = 0;
            const auto n = length(at, low, &start);
            // The length counts 16-bit units, not bytes. It is bounded before it is doubled,
            // because a length of 2^63 would wrap to 0 and pass the range check.
            if (!n || *n > quint64(m_table) || !inObjects(start, *n * 2))
                return std::nullopt;
            QString text(qsizetype(*n), Qt::Uninitialized);
            for (qsizetype i = 0; i < qsizetype(*n); ++i)
                text[i] = QChar(char16_t(uint(start + 2 * i, 2)));
            return QVariant(text);
        }
        case 0x8: {
            // Here the nibble is the byte count less one, not a power of two as for integers: 0x81
            // is followed by 2 bytes.
            const int size = low + 1;
            if (!inObjects(at + 1, size))
                return std::nullopt;
            return QVariant::fromValue(UID { uint(at + 1, size) });
        }
        // Arrays and sets both become a list, so writing a parsed set back yields an array.
        case 0xa:
        case 0xc: {
            qsizetype start = 0;
            const auto n = length(at, low, &start);
            if (!n || *n > quint64(m_table) || !inObjects(start, *n * m_refSize))
                return std::nullopt;
            QVariantList list;
            // The checks above tie the count to bytes really present, so a forged length cannot
            // make this reserve a huge block.
            list.reserve(qsizetype(*n));
            for (qsizetype i = 0; i < qsizetype(*n); ++i) {
                const auto item = object(uint(start + i * m_refSize, m_refSize), depth + 1);
                if (!item)
                    return std::nullopt;
                list.append(*item);
            }
            return QVariant(list);
        }
        case 0xd: {
            qsizetype start = 0;
            const auto n = length(at, low, &start);
            // All key references come first, then all value references. With 2 entries the order
            // is k0 k1 v0 v1, so the value of entry 1 is reference 3. When a key occurs twice, the
            // later entry replaces the earlier one.
            if (!n || *n > quint64(m_table) || !inObjects(start, *n * 2 * m_refSize))
                return std::nullopt;
            QVariantMap map;
            for (qsizetype i = 0; i < qsizetype(*n); ++i) {
                const auto key = object(uint(start + i * m_refSize, m_refSize), depth + 1);
                if (!key || key->typeId() != QMetaType::QString)
                    return std::nullopt;
                const auto value = object(uint(start + (qsizetype(*n) + i) * m_refSize, m_refSize), depth + 1);
                if (!value)
                    return std::nullopt;
                map.insert(key->toString(), *value);
            }
            return QVariant(map);
        }
        default:
            return std::nullopt;
        }
    }

    // uint() has already put the bytes in host order, so copying the bits gives the number.
    // Four-byte reals are widened, so callers see only double.
    double real(qsizetype at, int size) const
    {
        const quint64 bits = uint(at, size);
        if (size == 4) {
            const quint32 b = quint32(bits);
            float f;
            std::memcpy(&f, &b, 4);
            return f;
        }
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

    // A reference, not a copy: the data must outlive the reader.
    const QByteArray& m_data;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    qsizetype m_table = 0;
    // Finished objects by index. Failures are not kept, as the first one ends the whole read.
    QHash<quint64, QVariant> m_done;
    QSet<quint64> m_reading;
};

// --- Writing -------------------------------------------------------------------

class Writer {
public:
    // Numbers all objects first, because the width of a reference depends on their total and must
    // be known before the first container is encoded. The object list is not cleared, so a Writer
    // serves one call.
    QByteArray write(const QVariant& root)
    {
        flatten(root);
        const int refSize = m_objects.size() < 256 ? 1 : (m_objects.size() < 65536 ? 2 : 4);
        QByteArray out("bplist00");
        QList<quint64> offsets;
        for (const Object& o : std::as_const(m_objects)) {
            offsets.append(quint64(out.size()));
            encode(out, o, refSize);
        }
        // The table starts after the last object, so a width that holds its position holds every
        // offset: at 300, each entry takes 2 bytes.
        const quint64 table = quint64(out.size());
        const int offsetSize = table < 256 ? 1 : (table < 65536 ? 2 : (table < (1ull << 32) ? 4 : 8));
        for (quint64 offset : offsets)
            appendUInt(out, offset, offsetSize);
        // The 32-byte trailer that Reader::read() expects: 6 unused bytes, the two widths, then
        // count, top object and table position. The top is 0 because flatten() gives the root the
        // first slot.
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendUInt(out, quint64(m_objects.size()), 8);
        appendUInt(out, 0, 8);
        appendUInt(out, table, 8);
        return out;
    }

private:
    struct Object {
        QVariant value; // a scalar, or empty for a container
        QList<int> refs; // arrays: items; dictionaries: keys then values
        enum class Kind { scalar, array, dictionary } kind = Kind::scalar;
    };

    // Appends the value and everything below it to m_objects and returns its index. The list [5,
    // "a"] becomes 0: array with references 1 and 2, 1: the number, 2: the string. Equal values
    // are not merged.
    int flatten(const QVariant& v)
    {
        const int index = int(m_objects.size());
        m_objects.append(Object {});
        if (v.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = v.toMap();
            QList<int> keys, values;
            for (auto it = map.begin(); it != map.end(); ++it) {
                keys.append(flatten(it.key()));
                values.append(flatten(it.value()));
            }
            // Looked up by index again, since the recursive calls append to m_objects and may move
            // its elements.
            m_objects[index].kind = Object::Kind::dictionary;
            m_objects[index].refs = keys + values;
        } else if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
            // A QStringList comes here too, as in the class entries that Archiver makes; toList()
            // turns its strings into variants.
            QList<int> items;
            for (const QVariant& item : v.toList())
                items.append(flatten(item));
            m_objects[index].kind = Object::Kind::array;
            m_objects[index].refs = items;
        } else {
            m_objects[index].value = v;
        }
        return index;
    }

    static void appendUInt(QByteArray& out, quint64 v, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            out.append(char((v >> (8 * i)) & 0xff));
    }
    // Writes type and length in the form that Reader::length() undoes. With type 4, a length of 14
    // gives the single byte 4e; a length of 20 gives 4f, then 13 and the length in 8 bytes.
    static void appendMarker(QByteArray& out, quint8 high, quint64 n)
    {
        if (n < 15) {
            out.append(char((high << 4) | n));
            return;
        }
        out.append(char((high << 4) | 0x0f));
        out.append(char(0x13));
        appendUInt(out, n, 8);
    }

    void encode(QByteArray& out, const Object& o, int refSize) const
    {
        if (o.kind != Object::Kind::scalar) {
            const bool dict = o.kind == Object::Kind::dictionary;
            // For a dictionary the marker counts pairs, while refs holds keys and values: 6
            // references make a length of 3.
            appendMarker(out, dict ? 0xd : 0xa, quint64(dict ? o.refs.size() / 2 : o.refs.size()));
            for (int ref : o.refs)
                appendUInt(out, quint64(ref), refSize);
            return;
        }
        const QVariant& v = o.value;
        // Tested before the switch because UID is a registered type, with no constant of its own
        // to use as a case label. A UID of 300 is written as 81 01 2c.
        if (v.metaType() == QMetaType::fromType<UID>()) {
            const quint64 uid = v.value<UID>().value;
            const int size = uid < 256 ? 1 : (uid < 65536 ? 2 : 4);
            out.append(char(0x80 | (size - 1)));
            appendUInt(out, uid, size);
            return;
        }
        switch (v.typeId()) {
        case QMetaType::Bool:
            out.append(char(v.toBool() ? 0x09 : 0x08));
            return;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            // Integers take 8 bytes whatever their value, the width that Reader takes as signed,
            // so negative numbers survive.
            out.append(char(0x13));
            appendUInt(out, quint64(v.toLongLong()), 8);
            return;
        case QMetaType::Double: {
            out.append(char(0x23));
            const double d = v.toDouble();
            quint64 bits;
            std::memcpy(&bits, &d, 8);
            appendUInt(out, bits, 8);
            return;
        }
        case QMetaType::QDateTime: {
            out.append(char(0x33));
            // The reverse of the date case in Reader: 978307201500 ms since 1970 become 1.5
            // seconds. Counting from the epoch makes the time zone of the QDateTime irrelevant.
            const double d = double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
            quint64 bits;
            std::memcpy(&bits, &d, 8);
            appendUInt(out, bits, 8);
            return;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            appendMarker(out, 0x4, quint64(bytes.size()));
            out.append(bytes);
            return;
        }
        case QMetaType::QString: {
            const QString text = v.toString();
            // One character outside ASCII switches the whole string to 16-bit units. The length
            // counts characters of the QString in both forms, so "é" is written as 61 00 e9.
            bool ascii = true;
            for (QChar c : text)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii) {
                appendMarker(out, 0x5, quint64(text.size()));
                out.append(text.toLatin1());
            } else {
                appendMarker(out, 0x6, quint64(text.size()));
                for (QChar c : text)
                    appendUInt(out, c.unicode(), 2);
            }
            return;
        }
        default:
            // Null lands here, as does any type without a case above, so each numbered object
            // still has its bytes and the offsets stay in step.
            out.append(char(0x00));
            return;
        }
    }

    QList<Object> m_objects;
};

// --- Keyed archives --------------------------------------------------------------

class Unarchiver {
public:
    explicit Unarchiver(QVariantList objects)
        : m_objects(std::move(objects))
    {
    }

    // Follows a UID into the object list and returns the plain value behind it. Anything else is
    // returned untouched, so callers may pass a field without knowing whether it was stored inline
    // or by reference.
    std::optional<QVariant> decode(const QVariant& ref, int depth = 0)
    {
        if (ref.metaType() != QMetaType::fromType<UID>())
            return ref; // a value stored inline
        const quint64 index = ref.value<UID>().value;
        if (index >= quint64(m_objects.size()) || depth > maxDepth)
            return std::nullopt;
        if (const auto found = m_done.constFind(index); found != m_done.cend())
            return *found;
        // The object is still being decoded further up, so the archive refers back into itself. A
        // tree of values cannot express that, and the whole decode fails.
        if (m_decoding.contains(index))
            return std::nullopt;
        m_decoding.insert(index);
        std::optional<QVariant> value = decodeObject(m_objects.at(qsizetype(index)), depth);
        m_decoding.remove(index);
        if (value)
            m_done.insert(index, *value);
        return value;
    }

private:
    std::optional<QVariant> decodeObject(const QVariant& object, int depth)
    {
        if (object.typeId() == QMetaType::QString && object.toString() == QLatin1String("$null"))
            return QVariant();
        // Strings, numbers, data and dates stand in the object list as they are; only dictionaries
        // describe an instance of a class.
        if (object.typeId() != QMetaType::QVariantMap)
            return object;
        const QVariantMap fields = object.toMap();
        const QVariant classRef = fields.value(QStringLiteral("$class"));
        if (classRef.metaType() != QMetaType::fromType<UID>())
            return std::nullopt;
        const quint64 classIndex = classRef.value<UID>().value;
        if (classIndex >= quint64(m_objects.size())
            || m_objects.at(qsizetype(classIndex)).typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        // Only the class's own name is compared, not its ancestors, so a subclass that is not
        // named below is read as a dictionary of its fields.
        const QString name = m_objects.at(qsizetype(classIndex)).toMap().value(QStringLiteral("$classname")).toString();

        // Decodes a field that holds a list of references. A missing field or one bad item gives
        // nothing, whereas an empty list gives an empty result.
        const auto list = [&](const QString& key) -> std::optional<QVariantList> {
            const QVariant refs = fields.value(key);
            if (refs.typeId() != QMetaType::QVariantList)
                return std::nullopt;
            QVariantList out;
            for (const QVariant& r : refs.toList()) {
                const auto item = decode(r, depth + 1);
                if (!item)
                    return std::nullopt;
                out.append(*item);
            }
            return out;
        };

        if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
            const auto keys = list(QStringLiteral("NS.keys"));
            const auto values = list(QStringLiteral("NS.objects"));
            // Keys and values are parallel lists matched by position, so unequal lengths leave
            // entries without a partner.
            if (!keys || !values || keys->size() != values->size())
                return std::nullopt;
            QVariantMap map;
            for (qsizetype i = 0; i < keys->size(); ++i) {
                if (keys->at(i).typeId() != QMetaType::QString)
                    return std::nullopt;
                map.insert(keys->at(i).toString(), values->at(i));
            }
            return QVariant(map);
        }
        if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray")
            || name == QLatin1String("NSSet") || name == QLatin1String("NSMutableSet")
            || name == QLatin1String("NSOrderedSet")) {
            const auto items = list(QStringLiteral("NS.objects"));
            return items ? std::optional<QVariant>(QVariant(*items)) : std::nullopt;
        }
        if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString"))
            return decode(fields.value(QStringLiteral("NS.string")), depth + 1);
        if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData"))
            return decode(fields.value(QStringLiteral("NS.data")), depth + 1);
        if (name == QLatin1String("NSDate")) {
            const QVariant time = fields.value(QStringLiteral("NS.time"));
            // The seconds may be stored as a real or as a whole number, which Reader delivers as
            // Double and LongLong.
            if (time.typeId() != QMetaType::Double && time.typeId() != QMetaType::LongLong)
                return std::nullopt;
            return QVariant(QDateTime::fromMSecsSinceEpoch(
                qint64((time.toDouble() + referenceDateOffset) * 1000), QTimeZone::utc()));
        }
        // Another class: its fields, decoded.
        QVariantMap out;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it.key() == QLatin1String("$class"))
                continue;
            const auto value = decode(it.value(), depth + 1);
            if (!value)
                return std::nullopt;
            out.insert(it.key(), *value);
        }
        return QVariant(out);
    }

    QVariantList m_objects;
    QHash<quint64, QVariant> m_done;
    QSet<quint64> m_decoding;
};

// Builds the flat object list for one archive. The list and the class table start empty and are
// not reset, so each archive needs an Archiver of its own.
class Archiver {
public:
    QByteArray archive(const QVariant& root)
    {
        // Must come first: add() refers to index 0 for null values.
        m_objects.append(QStringLiteral("$null"));
        // Must run before the map below is built, which takes a copy of m_objects as it then
        // stands.
        const QVariant top = add(root);
        const QVariantMap file {
            { QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver") },
            { QStringLiteral("$version"), qint64(100000) },
            { QStringLiteral("$top"), QVariantMap { { QStringLiteral("root"), top } } },
            { QStringLiteral("$objects"), m_objects },
        };
        return writeBinaryPlist(file);
    }

private:
    QVariant uid(qsizetype index) { return QVariant::fromValue(UID { quint64(index) }); }

    // Returns a reference to the description of a class, adding it on first use, so a hundred
    // dictionaries share one entry.
    QVariant classRef(const QString& name, const QStringList& classes)
    {
        if (const auto found = m_classes.constFind(name); found != m_classes.cend())
            return uid(*found);
        const qsizetype index = m_objects.size();
        m_objects.append(
            QVariantMap { { QStringLiteral("$classname"), name }, { QStringLiteral("$classes"), QVariant(classes) } });
        m_classes.insert(name, index);
        return uid(index);
    }

    QVariant add(const QVariant& value)
    {
        // Strings and byte arrays are exempt, so one that reports null is still stored as an
        // object of its own type.
        if (value.isNull() && value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
            return uid(0);
        // The slot is taken before the children are added and filled afterwards by index, as the
        // list grows meanwhile. For {"a": 1} the dictionary is 1, the key 2, the number 3 and the
        // class 4, and the result is UID 1.
        const qsizetype index = m_objects.size();
        m_objects.append(QVariant());
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            QVariantList keys, objects;
            for (auto it = map.begin(); it != map.end(); ++it) {
                keys.append(add(it.key()));
                objects.append(add(it.value()));
            }
            const QVariant cls = classRef(
                QStringLiteral("NSDictionary"), { QStringLiteral("NSDictionary"), QStringLiteral("NSObject") });
            m_objects[index] = QVariantMap { { QStringLiteral("NS.keys"), keys },
                { QStringLiteral("NS.objects"), objects }, { QStringLiteral("$class"), cls } };
        } else if (value.typeId() == QMetaType::QVariantList) {
            QVariantList objects;
            for (const QVariant& item : value.toList())
                objects.append(add(item));
            const QVariant cls
                = classRef(QStringLiteral("NSArray"), { QStringLiteral("NSArray"), QStringLiteral("NSObject") });
            m_objects[index]
                = QVariantMap { { QStringLiteral("NS.objects"), objects }, { QStringLiteral("$class"), cls } };
        } else {
            // Stored without a class wrapper, a form that Unarchiver::decodeObject() returns
            // unchanged.
            m_objects[index] = value;
        }
        return uid(index);
    }

    QVariantList m_objects;
    QHash<QString, qsizetype> m_classes;
};

} // namespace

std::optional<QVariant> parseBinaryPlist(const QByteArray& data)
{
    return Reader(data).read();
}

QByteArray writeBinaryPlist(const QVariant& value)
{
    return Writer().write(value);
}

std::optional<QVariant> unarchive(const QByteArray& data)
{
    const auto file = parseBinaryPlist(data);
    if (!file || file->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = file->toMap();
    const QVariant objects = map.value(QStringLiteral("$objects"));
    const QVariant top = map.value(QStringLiteral("$top"));
    if (objects.typeId() != QMetaType::QVariantList || top.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant root = top.toMap().value(QStringLiteral("root"));
    // decode() would hand back an inline value as it is, so the root is required to be a reference
    // here.
    if (root.metaType() != QMetaType::fromType<UID>())
        return std::nullopt;
    return Unarchiver(objects.toList()).decode(root);
}

QByteArray archive(const QVariant& root)
{
    return Archiver().archive(root);
}

} // namespace KeyedArchive
