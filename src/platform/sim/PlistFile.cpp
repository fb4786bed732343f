/*
 * Converts between property lists and QVariant trees with libplist, and reads files into memory
 * under a size limit. Reading goes from bytes through a nesting check, chosen by whether the data
 * is binary, to libplist's parser and then to a QVariant copy, after which the libplist tree is
 * freed. Writing checks the value's depth, builds a libplist tree and prints it as XML. The depth
 * checks must come first, because the conversions in both directions recurse once per level.
 */
#include "platform/sim/PlistFile.h"

#include "platform/Preferences.h"

#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00 UTC.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// Copies a node and everything under it; the caller still owns the node. An unsupported type gives
// an invalid QVariant, which arrays and dictionaries leave out.
QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The 64 bits are taken as signed, so 2^64 - 1 is read as -1; toNode makes the opposite
        // cast when it writes.
        return QVariant::fromValue<qint64>(qint64(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* s = nullptr;
        if (plist_get_node_type(node) == PLIST_KEY)
            plist_get_key_val(node, &s);
        else
            plist_get_string_val(node, &s);
        QString text = QString::fromUtf8(s ? s : "");
        std::free(s);
        return text;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes, qsizetype(length));
        std::free(bytes);
        return data;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Seconds are widened to 64 bits before the multiplication, which would overflow an
        // int32_t beyond about 24 days.
        return referenceDate().addMSecs(qint64(sec) * 1000 + usec / 1000);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v = toVariant(plist_array_get_item(node, i));
            if (v.isValid())
                list.append(v);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            // The key is an allocated copy to free on each round, while the value still belongs to
            // the dictionary. A null key marks the end.
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            QVariant v = toVariant(value);
            if (v.isValid())
                map.insert(QString::fromUtf8(key), v);
            std::free(key);
        }
        std::free(it);
        return map;
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return QVariant::fromValue<qint64>(qint64(u));
    }
    default:
        return {};
    }
}

// Builds a new tree that the caller owns; a child added to an array or dictionary then belongs to
// that container, so freeing the root frees it all. A value without a property-list type gives
// null and is left out by its container.
plist_t toNode(const QVariant& value)
{
    using PreferenceValue::Type;
    switch (PreferenceValue::typeOf(value)) {
    case Type::boolean:
        return plist_new_bool(value.toBool());
    case Type::integer:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case Type::real: {
        const double d = value.toDouble();
        // Non-finite reals have no portable property-list form.
        return plist_new_real(std::isfinite(d) ? d : 0.0);
    }
    case Type::string:
        return plist_new_string(value.toString().toUtf8().constData());
    case Type::data: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case Type::date: {
        const qint64 ms = referenceDate().msecsTo(value.toDateTime());
        // Rounds down, also before the reference date, so the fraction is never negative: -1500 ms
        // becomes -2 s and 500000 microseconds, which toVariant turns back into -2000 + 500 =
        // -1500 ms.
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case Type::array: {
        plist_t array = plist_new_array();
        for (const QVariant& element : value.toList()) {
            if (plist_t child = toNode(element))
                plist_array_append_item(array, child);
        }
        return array;
    }
    case Type::dictionary: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = PreferenceValue::normalized(value).toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (plist_t child = toNode(it.value()))
                plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    case Type::none:
        break;
    }
    return nullptr;
}

// The nesting depth of XML elements, counted without parsing: libplist's
// reader recurses once per level, so a deep file must never reach it.
bool xmlNestsTooDeep(const QByteArray& data)
{
    // Number of elements open at this point. If maxDepth were 2, a string in an array in the plist
    // element would reach 3, which is allowed, and one more level would stop the scan. A
    // self-closing tag leaves the number unchanged.
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = data.size();
    const char* p = data.constData();
    const auto skipTo = [&](const char* end, qsizetype from) {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(std::strlen(end));
    };
    const auto startsAt = [&](qsizetype at, const char* text) {
        const qsizetype length = qsizetype(std::strlen(text));
        return at + length <= n && std::memcmp(p + at, text, size_t(length)) == 0;
    };
    while ((i = data.indexOf('<', i)) >= 0) {
        // Comments and CDATA are tested before other declarations because they may hold '>' and
        // tag-like text that must not be counted.
        if (startsAt(i, "<!--")) {
            i = skipTo("-->", i + 4);
        } else if (startsAt(i, "<![CDATA[")) {
            i = skipTo("]]>", i + 9);
        } else if (i + 1 < n && (p[i + 1] == '?' || p[i + 1] == '!')) {
            i = skipTo(">", i + 2);
        } else if (i + 1 < n && p[i + 1] == '/') {
            // Stops at zero so that stray end tags cannot build up credit for deeper nesting
            // later.
            depth = std::max(0, depth - 1);
            i = skipTo(">", i + 2);
        } else {
            // A start tag ends at the first '>' outside quotes.
            qsizetype j = i + 1;
            char quote = 0;
            for (; j < n; ++j) {
                if (quote) {
                    if (p[j] == quote)
                        quote = 0;
                } else if (p[j] == '"' || p[j] == '\'') {
                    quote = p[j];
                } else if (p[j] == '>') {
                    break;
                }
            }
            if (j >= n)
                return false; // cut short: the parser refuses it
            // The <plist> element wraps the value: one level more than the value's.
            if (p[j - 1] != '/' && ++depth > PlistFile::maxDepth + 1)
                return true;
            i = j + 1;
        }
    }
    return false;
}

quint64 bigEndian(const uchar* p, int bytes)
{
    quint64 v = 0;
    for (int k = 0; k < bytes; ++k)
        v = (v << 8) | p[k];
    return v;
}

// Walks a binary property list's object graph without recursion: true when
// a path from the top object is longer than the limit, when objects refer
// in a cycle, or when the tables are malformed.
bool binaryNestsTooDeep(const QByteArray& data)
{
    const auto* b = reinterpret_cast<const uchar*>(data.constData());
    const quint64 n = quint64(data.size());
    if (n < 8 + 32)
        return true;
    const uchar* trailer = b + n - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 objects = bigEndian(trailer + 8, 8);
    const quint64 top = bigEndian(trailer + 16, 8);
    const quint64 table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table < 8 || table >= n - 32)
        return true;
    // Dividing instead of multiplying avoids overflow with a huge object count, and the limit also
    // bounds the size of depthOf. With 100 bytes, a table at 60 and 1-byte offsets there is room
    // for (100 - 32 - 60) / 1 = 8 objects.
    if (objects == 0 || top >= objects || objects > (n - 32 - table) / quint64(offsetSize))
        return true;

    struct Frame {
        quint64 refs; // where its references start
        quint64 count; // how many
        quint64 next = 0;
        int below = 0; // deepest finished child
        quint64 object;
    };
    // Where an object's references are; false when the object is malformed.
    const auto open = [&](quint64 object, Frame& frame) {
        frame = Frame { 0, 0, 0, 0, object };
        const quint64 offset = bigEndian(b + table + object * quint64(offsetSize), offsetSize);
        if (offset < 8 || offset >= table)
            return false;
        const int type = b[offset] >> 4;
        if (type != 0xA && type != 0xC && type != 0xD)
            return true;
        quint64 count = b[offset] & 0xF;
        quint64 at = offset + 1;
        // A count of 15 or more does not fit the four bits, so 0xF means an integer object
        // follows. Its low four bits give the size as a power of two: 3 means 1 << 3 = 8 bytes.
        if (count == 0xF) {
            if (at >= table || (b[at] >> 4) != 0x1)
                return false;
            const int bytes = 1 << (b[at] & 0xF);
            if (bytes > 8 || at + 1 + quint64(bytes) > table)
                return false;
            count = bigEndian(b + at + 1, bytes);
            at += 1 + quint64(bytes);
        }
        // Each reference takes at least a byte, so a larger count cannot be right. Rejecting it
        // here also keeps the doubling and the multiplication below from wrapping.
        if (count > table)
            return false;
        const quint64 refs = type == 0xD ? count * 2 : count;
        if (refs * quint64(refSize) > table - at)
            return false;
        frame.refs = at;
        frame.count = refs;
        return true;
    };

    // Marks an object whose children are still being walked; meeting it again means a cycle.
    // Finished objects hold their height, 1 for a leaf, so maxDepth must stay below this value.
    constexpr quint16 onPath = 0xFFFF;
    std::vector<quint16> depthOf(objects, 0); // 0: not yet seen
    std::vector<Frame> path;
    path.reserve(PlistFile::maxDepth + 1);
    Frame first;
    if (!open(top, first))
        return true;
    depthOf[top] = onPath;
    path.push_back(first);
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.count) {
            const quint64 child = bigEndian(b + frame.refs + frame.next * quint64(refSize), refSize);
            ++frame.next;
            if (child >= objects || depthOf[child] == onPath)
                return true;
            // An object shared by several parents is walked once and its stored height reused.
            // With 3 objects on the path and a child of height 2, the longest path through it has
            // 3 + 2 = 5.
            if (depthOf[child] != 0) {
                if (path.size() + depthOf[child] > size_t(PlistFile::maxDepth))
                    return true;
                frame.below = std::max<int>(frame.below, depthOf[child]);
                continue;
            }
            if (path.size() >= size_t(PlistFile::maxDepth))
                return true;
            Frame next;
            if (!open(child, next))
                return true;
            depthOf[child] = onPath;
            path.push_back(next);
            continue;
        }
        // All references are done, so the height is final: for an array holding one string, the
        // string gets 1 and the array 1 + 1 = 2.
        const int depth = frame.below + 1;
        depthOf[frame.object] = quint16(depth);
        path.pop_back();
        if (!path.empty())
            path.back().below = std::max(path.back().below, depth);
    }
    return false;
}

// The depth passed in is the level of value itself, starting at 1, so a list holding a number has
// two levels. The test comes before the descent, which bounds the recursion at one step past
// maxDepth.
bool deeperThan(const QVariant& value, int depth)
{
    if (depth > PlistFile::maxDepth)
        return true;
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        for (const QVariant& element : value.toList()) {
            if (deeperThan(element, depth + 1))
                return true;
        }
        return false;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (deeperThan(it.value(), depth + 1))
                return true;
        }
        return false;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it) {
            if (deeperThan(it.value(), depth + 1))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace

namespace PlistFile {

bool isTooDeep(const QVariant& value)
{
    return deeperThan(value, 1);
}

ReadStatus readBytes(const QString& path, QByteArray* data)
{
    data->clear();
    const QByteArray name = QFile::encodeName(path);
    // Look before opening: opening a device or a FIFO can block or act.
    struct stat st { };
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing
            : errno == EACCES                      ? ReadStatus::denied
                                                   : ReadStatus::failed;
    if (!S_ISREG(st.st_mode))
        return ReadStatus::notAFile;
    if (st.st_size > maxFileBytes)
        return ReadStatus::tooLarge;
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since stat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT                  ? ReadStatus::missing
            : errno == EACCES || errno == EPERM ? ReadStatus::denied
                                                : ReadStatus::failed;
    // It may have been swapped since the look.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::notAFile;
    }
    data->reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            data->clear();
            return ReadStatus::failed;
        }
        if (got == 0)
            break;
        // The file can grow while it is read, so the earlier size test is not enough. The buffer
        // is emptied before a failure is returned, so the caller does not get a partial file.
        if (data->size() + got > maxFileBytes) {
            ::close(fd);
            data->clear();
            return ReadStatus::tooLarge;
        }
        data->append(buffer, qsizetype(got));
    }
    ::close(fd);
    return ReadStatus::ok;
}

std::optional<QVariant> readFile(const QString& path)
{
    QByteArray data;
    if (readBytes(path, &data) != ReadStatus::ok)
        return std::nullopt;
    return parse(data);
}

std::optional<QVariant> parse(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > maxFileBytes)
        return std::nullopt;
    const bool binary = data.startsWith("bplist00");
    if (binary ? binaryNestsTooDeep(data) : xmlNestsTooDeep(data))
        return std::nullopt;
    plist_t root = nullptr;
    // The length is narrowed to 32 bits, so maxFileBytes must stay below 4 GiB. Failure shows as a
    // root that is still null.
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root)
        return std::nullopt;
    QVariant value = toVariant(root);
    plist_free(root);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

QByteArray serialize(const QVariant& value)
{
    // A value that is too deep gives empty bytes; toNode is not reached, so its recursion stays
    // within maxDepth levels.
    if (isTooDeep(value))
        return {};
    plist_t root = toNode(value);
    // A top value with no property-list type is written as an empty dictionary, so the output is
    // still a full property list.
    if (!root)
        root = plist_new_dict();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

} // namespace PlistFile
