#include "defaults/DefaultsTool.h"

#include "platform/Preferences.h"

#include <QRegularExpression>

#include <cmath>

namespace {

QString usage()
{
    return QStringLiteral(
        "usage: defaults [--root ROOT] read DOMAIN [KEY]\n"
        "       defaults [--root ROOT] write DOMAIN KEY [-bool|-int|-float|-string|-data] VALUE\n"
        "       defaults [--root ROOT] delete DOMAIN [KEY]\n");
}

QString quoted(const QString& s)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./-]+$"));
    if (plain.match(s).hasMatch())
        return s;
    QString escaped = s;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'\n', QStringLiteral("\\n"));
    return u'"' + escaped + u'"';
}

std::optional<bool> parseBool(const QString& text)
{
    const QString t = text.toLower();
    if (t == u"yes" || t == u"true" || t == u"1")
        return true;
    if (t == u"no" || t == u"false" || t == u"0")
        return false;
    return std::nullopt;
}

// A change that did not reach the disk is a failure, whatever this process still holds.
int notSaved(QTextStream& err, const QString& domainName, const PreferenceDomain& domain)
{
    err << "Could not write domain " << domainName << ": " << domain.lastWriteError() << "\n";
    return 1;
}

}  // namespace

QString describePreferenceValue(const QVariant& value, int indent)
{
    using PreferenceValue::Type;
    const QString pad(indent, u' ');
    const QString inner(indent + 4, u' ');
    switch (PreferenceValue::typeOf(value)) {
    case Type::boolean:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Type::integer:
        return QString::number(value.toLongLong());
    case Type::real:
        return QString::number(value.toDouble(), 'g', 17);
    case Type::string:
        return indent == 0 ? value.toString() : quoted(value.toString());
    case Type::data:
        return u'{' + QStringLiteral("length = %1, bytes = 0x").arg(value.toByteArray().size())
            + QString::fromLatin1(value.toByteArray().toHex()) + u'}';
    case Type::date:
        return quoted(value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss +0000")));
    case Type::array: {
        const QVariantList list = value.toList();
        if (list.isEmpty())
            return QStringLiteral("(\n") + pad + u')';
        QStringList parts;
        for (const QVariant& v : list) {
            QString d = describePreferenceValue(v, indent + 4);
            if (PreferenceValue::typeOf(v) == Type::string && indent == 0)
                d = quoted(v.toString());
            parts.append(inner + d);
        }
        return QStringLiteral("(\n") + parts.join(QStringLiteral(",\n")) + u'\n' + pad + u')';
    }
    case Type::dictionary: {
        const QVariantMap map = value.toMap();
        QString out = QStringLiteral("{\n");
        for (auto it = map.begin(); it != map.end(); ++it) {
            QString d = describePreferenceValue(it.value(), indent + 4);
            if (PreferenceValue::typeOf(it.value()) == Type::string)
                d = quoted(it.value().toString());
            out += inner + quoted(it.key()) + QStringLiteral(" = ") + d + QStringLiteral(";\n");
        }
        return out + pad + u'}';
    }
    case Type::none:
        break;
    }
    return {};
}

int runDefaults(Preferences& store, const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() < 2) {
        err << usage();
        return 1;
    }
    const QString verb = args[0];
    const QString domainName = args[1];
    PreferenceDomain& domain = store.domain(domainName);

    if (verb == u"read") {
        if (args.size() > 3) {
            err << usage();
            return 1;
        }
        if (args.size() == 2) {
            const QVariantMap all = domain.values();
            if (all.isEmpty()) {
                err << "\nDomain " << domainName << " does not exist\n";
                return 1;
            }
            out << describePreferenceValue(all) << '\n';
            return 0;
        }
        const QString key = args[2];
        if (!domain.hasValue(key)) {
            err << "\nThe domain/default pair of (" << domainName << ", " << key << ") does not exist\n";
            return 1;
        }
        out << describePreferenceValue(domain.value(key)) << '\n';
        return 0;
    }

    if (verb == u"write") {
        if (args.size() < 4) {
            err << usage();
            return 1;
        }
        const QString key = args[2];
        QString type = QStringLiteral("-string");
        QString text;
        if (args.size() == 4) {
            text = args[3];
        } else if (args.size() == 5) {
            type = args[3];
            text = args[4];
        } else {
            err << usage();
            return 1;
        }
        QVariant value;
        if (type == u"-bool" || type == u"-boolean") {
            auto b = parseBool(text);
            if (!b) {
                err << "Could not parse: " << text << ".  Try '-bool YES' or '-bool NO'.\n";
                return 1;
            }
            value = *b;
        } else if (type == u"-int" || type == u"-integer") {
            bool ok = false;
            const qint64 n = text.toLongLong(&ok);
            if (!ok) {
                err << "Could not parse: " << text << " as an integer.\n";
                return 1;
            }
            value = QVariant::fromValue<qint64>(n);
        } else if (type == u"-float") {
            bool ok = false;
            const double d = text.toDouble(&ok);
            if (!ok || !std::isfinite(d)) {
                err << "Could not parse: " << text << " as a float.\n";
                return 1;
            }
            value = d;
        } else if (type == u"-string") {
            value = text;
        } else if (type == u"-data") {
            static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
            if (!hex.match(text).hasMatch()) {
                err << "Could not parse: " << text << " as hexadecimal data.\n";
                return 1;
            }
            value = QByteArray::fromHex(text.toLatin1());
        } else {
            err << "Unknown type " << type << ".\n" << usage();
            return 1;
        }
        if (!domain.setValue(key, value))
            return notSaved(err, domainName, domain);
        return 0;
    }

    if (verb == u"delete") {
        if (args.size() > 3) {
            err << usage();
            return 1;
        }
        if (args.size() == 2) {
            const QVariantMap all = domain.values();
            if (all.isEmpty()) {
                err << "\nDomain (" << domainName << ") not found.\nDefaults have not been changed.\n";
                return 1;
            }
            bool saved = true;
            for (auto it = all.begin(); it != all.end(); ++it)
                saved = domain.remove(it.key()) && saved;
            return saved ? 0 : notSaved(err, domainName, domain);
        }
        const QString key = args[2];
        if (!domain.hasValue(key)) {
            err << "\nDomain (" << domainName << ") not found.\nDefaults have not been changed.\n";
            return 1;
        }
        if (!domain.remove(key))
            return notSaved(err, domainName, domain);
        return 0;
    }

    err << usage();
    return 1;
}
