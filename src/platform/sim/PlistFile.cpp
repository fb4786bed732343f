#include "platform/sim/PlistFile.h"

#include "platform/Preferences.h"

#include <QTimeZone>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00 UTC.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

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

}  // namespace

namespace PlistFile {

std::optional<QVariant> parse(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > 0x7fffffff)
        return std::nullopt;
    plist_t root = nullptr;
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
    plist_t root = toNode(value);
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

}  // namespace PlistFile
