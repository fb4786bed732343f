/*
 * Reads and changes preference domains from a list of command words, with the streams and the
 * store handed in by the caller and 0 or 1 returned as the exit code. The second word becomes a
 * domain of the given store or, if it is a path, of a temporary store over that file's folder, and
 * the verb then works on that domain. Typed words become QVariants on the way in, and stored
 * values become indented text on the way out. Results go to the output stream and messages to the
 * error stream. A change counts as done only if the domain reports it saved.
 */
#include "defaults/DefaultsTool.h"

#include "platform/Preferences.h"
#include "platform/sim/PlistFile.h"
#include "platform/sim/SimPlaces.h"
#include "platform/sim/SimPreferences.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <cmath>
#include <memory>

namespace {

// Where the Mac keeps the global domain's file.
const QString globalDomainFile = QStringLiteral(".GlobalPreferences");

// Goes to the output stream with code 0 for help, and to the error stream with code 1 when the
// words don't fit. The types listed here must be kept in step with isTypeFlag() and parseTyped().
QString usage()
{
    return QStringLiteral("Command line interface to a user's defaults.\n"
                          "Syntax:\n"
                          "\n"
                          "'defaults' [--root ROOT] <verb> <options>\n"
                          "\n"
                          "<options> are one of:\n"
                          "  <domain> <key>   a key in a domain\n"
                          "  -g               the global domain (also NSGlobalDomain, -globalDomain)\n"
                          "  <domain> may also be the path of a property list on the Mac\n"
                          "  (/Library/Preferences/com.apple.dock.plist); paths are the Mac's, from its /\n"
                          "\n"
                          "<verb> is one of:\n"
                          "  read <domain>                    shows the whole domain\n"
                          "  read <domain> <key>              shows the value of key\n"
                          "  read-type <domain> <key>         shows the type of key\n"
                          "  write <domain> <key> <value>     writes value (a string) for key\n"
                          "  write <domain> <key> -<type> <value>\n"
                          "        types: -string -int[eger] -float -bool[ean] (YES/NO, true/false, 1/0)\n"
                          "               -date (YYYY-MM-DD HH:MM:SS +0000 or ISO 8601) -data (hex digits)\n"
                          "  write <domain> <key> -array [<value> ...]        replaces the value by an array\n"
                          "  write <domain> <key> -array-add [<value> ...]    appends to the array\n"
                          "  write <domain> <key> -dict [<key> <value> ...]   replaces the value by a dictionary\n"
                          "  write <domain> <key> -dict-add [<key> <value> ...]  adds keys to the dictionary\n"
                          "        (each <value> a string, or -<type> <value>)\n"
                          "  delete <domain>                  deletes the domain\n"
                          "  delete <domain> <key>            deletes key\n"
                          "  domains                          lists the domains\n"
                          "  export <domain> <path>           saves the domain as a property list (- for stdout)\n"
                          "  import <domain> <path>           replaces the domain by a property list (- for stdin)\n"
                          "  help                             shows this text\n");
}

// Turns the three spellings of the global domain into the base name of its file, so the rest of
// the code can treat it like any other domain. Other words pass through unchanged, paths included;
// runDefaults() picks those out by their leading slash.
QString domainNameOf(const QString& given)
{
    if (given == u"-g" || given == u"-globalDomain" || given == u"NSGlobalDomain")
        return globalDomainFile;
    return given;
}

// The domain as the messages name it.
QString shownName(const QString& domain)
{
    return domain == globalDomainFile ? QStringLiteral("NSGlobalDomain") : domain;
}

// Text made only of letters, digits and _ . / - stays bare. Other text gets quotes and escapes, so
// say "hi" becomes "say \"hi\"", and an empty string, which the pattern does not match, becomes a
// pair of quotes.
QString quoted(const QString& s)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./-]+$"));
    if (plain.match(s).hasMatch())
        return s;
    QString escaped = s;
    // Backslashes must be doubled first, or those added for quotes and newlines would be doubled
    // too.
    escaped.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\n', QStringLiteral("\\n"));
    return u'"' + escaped + u'"';
}

// The +0000 is fixed text, so the date has to be moved to UTC first: 12:00:00 at +0200 comes out
// as 10:00:00 +0000.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

// Ignores case but accepts only these six words. An empty result means the word was not
// understood, which callers must keep apart from a parsed false.
std::optional<bool> parseBool(const QString& text)
{
    const QString t = text.toLower();
    if (t == u"yes" || t == u"true" || t == u"1")
        return true;
    if (t == u"no" || t == u"false" || t == u"0")
        return false;
    return std::nullopt;
}

// Tries the form that dateText() writes first, so a printed date can be given back, and then ISO
// 8601. Either way the result is in UTC.
std::optional<QDateTime> parseDate(const QString& text)
{
    static const QRegularExpression spaced(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d{2}:\\d{2}:\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    if (const auto m = spaced.match(text.trimmed()); m.hasMatch()) {
        // The pattern checks only the digits' places; this step checks the calendar, so 2024-02-30
        // is refused here.
        QDateTime at = QDateTime::fromString(m.captured(1) + u'T' + m.captured(2), Qt::ISODate);
        if (!at.isValid())
            return std::nullopt;
        // Seconds east of UTC: -0530 gives (5 * 3600 + 30 * 60) * -1 = -19800.
        const int offset
            = (m.captured(4).toInt() * 3600 + m.captured(5).toInt() * 60) * (m.captured(3) == u"-" ? -1 : 1);
        // setTimeZone() keeps the clock reading and changes only the zone it is read in, so
        // 12:00:00 -0530 becomes 17:30:00 UTC.
        at.setTimeZone(QTimeZone(offset));
        return at.toUTC();
    }
    // A text without an offset is taken as local time by Qt, so its UTC value depends on the
    // machine's time zone.
    QDateTime iso = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!iso.isValid())
        return std::nullopt;
    return iso.toUTC();
}

// One typed value, or the reason it could not be read.
struct Parsed {
    QVariant value;
    // Empty on success. Callers test this and not the value, and every failure in parseTyped()
    // sets it.
    QString error;
};

// Reads the text as the flag's type and returns either a value or a message, without printing
// anything, so the caller decides where the message goes.
Parsed parseTyped(const QString& type, const QString& text)
{
    if (type == u"-string")
        return { text, {} };
    if (type == u"-bool" || type == u"-boolean") {
        if (const auto b = parseBool(text))
            return { *b, {} };
        return { {}, QStringLiteral("Could not parse: %1.  Try '-bool YES' or '-bool NO'.").arg(text) };
    }
    if (type == u"-int" || type == u"-integer") {
        bool ok = false;
        // The whole text must be a decimal number that fits in 64 bits: 12x and
        // 9223372036854775808 both leave ok false.
        const qint64 n = text.toLongLong(&ok);
        if (ok)
            return { QVariant::fromValue<qint64>(n), {} };
        return { {}, QStringLiteral("Could not parse: %1 as an integer.").arg(text) };
    }
    if (type == u"-float") {
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (ok && std::isfinite(d))
            return { d, {} };
        return { {}, QStringLiteral("Could not parse: %1 as a float.").arg(text) };
    }
    if (type == u"-date") {
        if (const auto d = parseDate(text))
            return { *d, {} };
        return { {}, QStringLiteral("Could not parse: %1 as a date.  Try 'YYYY-MM-DD HH:MM:SS +0000'.").arg(text) };
    }
    if (type == u"-data") {
        // Digits must come in pairs, so abc is refused while an empty text gives empty data. The
        // check is needed because fromHex() skips characters that are not hex digits instead of
        // failing.
        static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
        if (hex.match(text).hasMatch())
            return { QByteArray::fromHex(text.toLatin1()), {} };
        return { {}, QStringLiteral("Could not parse: %1 as hexadecimal data.").arg(text) };
    }
    return { {}, QStringLiteral("Unknown type %1.").arg(type) };
}

// Must name the same flags as parseTyped(). One missing here would be stored by parseItems() as a
// plain string, with its value as a further item.
bool isTypeFlag(const QString& word)
{
    static const QStringList flags { QStringLiteral("-string"), QStringLiteral("-bool"), QStringLiteral("-boolean"),
        QStringLiteral("-int"), QStringLiteral("-integer"), QStringLiteral("-float"), QStringLiteral("-date"),
        QStringLiteral("-data") };
    return flags.contains(word);
}

// The items of -array or -dict: each a plain string or a type flag and its text.
std::optional<QVariantList> parseItems(const QStringList& words, QString& error)
{
    // The words a -int 5 give two items, the string a and the number 5. The first bad item ends
    // the reading with its reason in error, so no partial list is returned.
    QVariantList items;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (isTypeFlag(words[i])) {
            if (i + 1 >= words.size()) {
                error = QStringLiteral("%1 needs a value.").arg(words[i]);
                return std::nullopt;
            }
            // The word after a flag is taken as its text whatever it looks like, so -string -int
            // stores the string -int.
            Parsed p = parseTyped(words[i], words[i + 1]);
            if (!p.error.isEmpty()) {
                error = p.error;
                return std::nullopt;
            }
            items.append(p.value);
            // Steps over the flag's text, which the loop would otherwise read as an item of its
            // own.
            ++i;
        } else {
            // A word with a dash that is no known flag also lands here and is kept as a string.
            items.append(words[i]);
        }
    }
    return items;
}

// Gives the words that read-type prints; they follow the flags' names, so a real is called float.
QString typeName(const QVariant& value)
{
    using PreferenceValue::Type;
    switch (PreferenceValue::typeOf(value)) {
    case Type::boolean:
        return QStringLiteral("boolean");
    case Type::integer:
        return QStringLiteral("integer");
    case Type::real:
        return QStringLiteral("float");
    case Type::string:
        return QStringLiteral("string");
    case Type::data:
        return QStringLiteral("data");
    case Type::date:
        return QStringLiteral("date");
    case Type::array:
        return QStringLiteral("array");
    case Type::dictionary:
        return QStringLiteral("dictionary");
    case Type::none:
        break;
    }
    return {};
}

QString missingPair(const QString& domain, const QString& key)
{
    // Both names go into one arg() call, so a % sequence inside the domain's name is not taken for
    // a place to fill.
    return QStringLiteral("\nThe domain/default pair of (%1, %2) does not exist\n").arg(shownName(domain), key);
}

QString missingDomainToRead(const QString& domain)
{
    return QStringLiteral("\nDomain %1 does not exist\n").arg(shownName(domain));
}

QString missingDomainToDelete(const QString& domain)
{
    return QStringLiteral("\nDomain (%1) not found.\nDefaults have not been changed.\n").arg(shownName(domain));
}

// Domains with at least one key, as the folder holds them; the global one is not listed.
QStringList domainNames(SimPreferences& store)
{
    // Goes by the files in the folder, in order of name, and then opens each domain to see whether
    // it holds anything.
    QStringList names;
    const QDir folder(store.folder());
    for (const QString& file : folder.entryList({ QStringLiteral("*.plist") }, QDir::Files, QDir::Name)) {
        // Takes off the six characters of .plist, so com.apple.dock.plist gives com.apple.dock.
        const QString name = file.chopped(6);
        if (name == globalDomainFile || !SimPreferences::isValidDomainName(name))
            continue;
        if (!store.domain(name).values().isEmpty())
            names.append(name);
    }
    return names;
}

// A change that did not reach the disk is a failure, whatever this process still holds.
int notSaved(QTextStream& err, const QString& domainName, const PreferenceDomain& domain)
{
    // Callers return this function's result as the exit code, right after the failed change so
    // that lastWriteError() still speaks of it.
    err << "Could not write domain " << domainName << ": " << domain.lastWriteError() << "\n";
    return 1;
}

// Needs at least four words, which runDefaults() has checked: verb, domain, key and what to write.
// The value is built completely before the single setValue() at the end, so a word that can't be
// read leaves the domain unchanged.
int write(PreferenceDomain& domain, const QString& domainName, const QStringList& args, QTextStream& err)
{
    const QString& key = args[2];
    const QStringList rest = args.mid(3);
    const QString kind = rest.value(0);
    QVariant value;
    if (kind == u"-array" || kind == u"-array-add") {
        QString error;
        // With no words after the flag the list is empty, so -array alone stores an empty array
        // and -array-add alone adds nothing.
        const auto items = parseItems(rest.mid(1), error);
        if (!items) {
            err << error << '\n';
            return 1;
        }
        QVariantList list = *items;
        // A key that does not exist yet starts from an empty array; one holding another type is
        // refused, not replaced.
        if (kind == u"-array-add" && domain.hasValue(key)) {
            const auto existing = domain.arrayValue(key);
            if (!existing) {
                err << "Value for key " << key << " is not an array; cannot append.  Leaving defaults unchanged.\n";
                return 1;
            }
            // Existing items come first, so adding c to (a, b) gives (a, b, c).
            list = *existing + list;
        }
        value = list;
    } else if (kind == u"-dict" || kind == u"-dict-add") {
        const QStringList words = rest.mid(1);
        QVariantMap map;
        // Only -dict-add starts from the stored entries; -dict leaves the map empty and so drops
        // them.
        if (kind == u"-dict-add" && domain.hasValue(key)) {
            const auto existing = domain.dictionaryValue(key);
            if (!existing) {
                err << "Value for key " << key
                    << " is not a dictionary; cannot add keys.  Leaving defaults unchanged.\n";
                return 1;
            }
            map = *existing;
        }
        // Each turn reads a key and then one or two words of value. For a -int 5 b c the first
        // turn has take = 2 and moves i from 0 to 3; the second has take = 1 and moves it to 5,
        // the end.
        for (qsizetype i = 0; i < words.size();) {
            const QString& entry = words[i];
            const qsizetype take = i + 1 < words.size() && isTypeFlag(words[i + 1]) ? 2 : 1;
            // The last word needed is at i + take. For a -int that is index 2 of two words, so the
            // key is reported as lacking a value.
            if (i + take >= words.size()) {
                err << "Key " << entry << " lacks a corresponding value\n";
                return 1;
            }
            QString error;
            // The slice is either one plain word or a flag with its text, so a successful result
            // holds exactly one item and first() below is valid.
            const auto item = parseItems(words.mid(i + 1, take), error);
            if (!item) {
                err << error << '\n';
                return 1;
            }
            // Replaces an entry of the same name, so new values win over stored ones and the last
            // of several duplicates stays.
            map.insert(entry, item->first());
            i += 1 + take;
        }
        value = map;
    } else if (rest.size() == 1) {
        // No type is guessed: write <domain> <key> 5 stores the string 5, and a number needs -int.
        value = rest[0]; // a plain value is a string
    } else if (rest.size() == 2 && isTypeFlag(kind)) {
        Parsed p = parseTyped(kind, rest[1]);
        if (!p.error.isEmpty()) {
            err << p.error << '\n';
            return 1;
        }
        value = p.value;
    } else if (rest.size() == 2 && kind.startsWith(u'-')) {
        // Two words of which the first starts with a dash but is no known flag are taken as a
        // mistyped type, so the message names it.
        err << "Unknown type " << kind << ".\n" << usage();
        return 1;
    } else {
        // What is left has too many words, as when a value with spaces was not quoted in the
        // shell.
        err << usage();
        return 1;
    }
    if (!domain.setValue(key, value))
        return notSaved(err, domainName, domain);
    return 0;
}

// An empty result means only that the file could not be opened. An empty file gives empty data,
// and it is left to the parser to judge that.
std::optional<QByteArray> readInput(const QString& path, QTextStream& in)
{
    if (path == u"-")
        return in.readAll().toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

// The indent is that of the line the value begins on. The caller has already written what stands
// before the value, so only the lines after the opening bracket are padded: items by indent + 4,
// the closing bracket by indent.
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
        // The shortest text that reads back as the same number: 0.1, not 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case Type::string:
        // A string that is the whole answer is printed as it is; within an array or dictionary,
        // where the indent is at least 4, it is quoted.
        return indent == 0 ? value.toString() : quoted(value.toString());
    case Type::data:
        // The bytes 01 ff are shown as {length = 2, bytes = 0x01ff}.
        return u'{' + QStringLiteral("length = %1, bytes = 0x").arg(value.toByteArray().size())
            + QString::fromLatin1(value.toByteArray().toHex()) + u'}';
    case Type::date:
        return indent == 0 ? dateText(value.toDateTime()) : quoted(dateText(value.toDateTime()));
    case Type::array: {
        const QVariantList list = value.toList();
        // Without this case the join below would leave an empty line between the brackets.
        if (list.isEmpty())
            return QStringLiteral("(\n") + pad + u')';
        QStringList parts;
        // Nested values get the deeper indent, so their closing brackets line up with the item
        // they belong to.
        for (const QVariant& v : list)
            parts.append(inner + describePreferenceValue(v, indent + 4));
        return QStringLiteral("(\n") + parts.join(QStringLiteral(",\n")) + u'\n' + pad + u')';
    }
    case Type::dictionary: {
        const QVariantMap map = value.toMap();
        QString out = QStringLiteral("{\n");
        // QVariantMap keeps its keys sorted, so the output does not depend on the order of
        // writing. Every entry ends with a semicolon, unlike array items, which have commas only
        // between them.
        for (auto it = map.begin(); it != map.end(); ++it)
            out += inner + quoted(it.key()) + QStringLiteral(" = ") + describePreferenceValue(it.value(), indent + 4)
                + QStringLiteral(";\n");
        return out + pad + u'}';
    }
    case Type::none:
        break;
    }
    return {};
}

// The words start at the verb, so the caller must have taken off the program's name and the --root
// option. Verbs without a domain are handled first, then the domain is found, and each verb after
// that checks its own number of words before it touches anything.
int runDefaults(SimPreferences& store, const SimPlaces& places, const QStringList& args, QTextStream& out,
    QTextStream& err, QTextStream& in)
{
    // value(0) gives an empty string for an empty list, which matches no verb and ends at the
    // usage text below.
    const QString verb = args.value(0);
    if (verb == u"help") {
        out << usage();
        return 0;
    }
    if (verb == u"domains") {
        if (args.size() != 1) {
            err << usage();
            return 1;
        }
        out << domainNames(store).join(QStringLiteral(", ")) << '\n';
        return 0;
    }
    // From here on each verb needs a domain as its second word.
    if (args.size() < 2) {
        err << usage();
        return 1;
    }
    // A domain may be named by its property list's path on the Mac, with or
    // without ".plist"; it is then read and written there.
    QString domainName = domainNameOf(args[1]);
    // Declared outside the branch because the domain reference below belongs to this store and
    // must not outlive it.
    std::unique_ptr<SimPreferences> fileStore;
    if (domainName.startsWith(u'/')) {
        QString file
            = domainName.endsWith(QLatin1String(".plist")) ? domainName : domainName + QStringLiteral(".plist");
        const QString host = places.hostPath(file);
        const qsizetype slash = host.lastIndexOf(u'/');
        const QString name = host.mid(slash + 1).chopped(6);
        if (host.isEmpty() || !SimPreferences::isValidDomainName(name)) {
            err << "Domain " << args[1] << " is not a place on this Mac; exiting\n";
            return 1;
        }
        // The folder becomes the store and the file's base name the domain:
        // /Library/Preferences/com.apple.dock is looked up as com.apple.dock in the host's folder
        // for /Library/Preferences. Later messages about the domain therefore give the base name
        // and not the path.
        fileStore = std::make_unique<SimPreferences>(host.left(slash));
        domainName = name;
    }
    PreferenceDomain& domain = (fileStore ? *fileStore : store).domain(domainName);
    // The file of export and import, where it is on the Mac.
    const auto fileArgument = [&](const QString& given) -> std::optional<QString> {
        // The dash for standard input or output passes through unmapped, so callers must test for
        // it before they open a file.
        if (given == u"-")
            return given;
        const QString host = places.hostPath(given);
        // The message is written here, so callers only have to return 1.
        if (host.isEmpty()) {
            err << given << " is not a path on this Mac (it starts at /, and stays inside); exiting\n";
            return std::nullopt;
        }
        return host;
    };

    if (verb == u"read") {
        if (args.size() > 3) {
            err << usage();
            return 1;
        }
        if (args.size() == 2) {
            // A domain that does not exist and one without keys look the same here, and both are
            // reported as missing.
            const QVariantMap all = domain.values();
            if (all.isEmpty()) {
                err << missingDomainToRead(domainName);
                return 1;
            }
            out << describePreferenceValue(all) << '\n';
            return 0;
        }
        if (!domain.hasValue(args[2])) {
            err << missingPair(domainName, args[2]);
            return 1;
        }
        out << describePreferenceValue(domain.value(args[2])) << '\n';
        return 0;
    }

    if (verb == u"read-type") {
        if (args.size() != 3) {
            err << usage();
            return 1;
        }
        if (!domain.hasValue(args[2])) {
            err << missingPair(domainName, args[2]);
            return 1;
        }
        out << "Type is " << typeName(domain.value(args[2])) << '\n';
        return 0;
    }

    if (verb == u"write") {
        // Wants at least one word after the key, which write() relies on.
        if (args.size() < 4) {
            err << usage();
            return 1;
        }
        return write(domain, domainName, args, err);
    }

    if (verb == u"delete") {
        if (args.size() > 3) {
            err << usage();
            return 1;
        }
        // A copy of the values, so the loop below can go through the keys while it removes them
        // from the domain.
        const QVariantMap all = domain.values();
        if (all.isEmpty()) {
            err << missingDomainToDelete(domainName);
            return 1;
        }
        if (args.size() == 2) {
            // In the loop remove() stands before the &&, so after one failure the remaining keys
            // are still tried and the failure is still remembered.
            bool saved = true;
            for (auto it = all.begin(); it != all.end(); ++it)
                saved = domain.remove(it.key()) && saved;
            return saved ? 0 : notSaved(err, domainName, domain);
        }
        if (!all.contains(args[2])) {
            err << missingPair(domainName, args[2]);
            return 1;
        }
        if (!domain.remove(args[2]))
            return notSaved(err, domainName, domain);
        return 0;
    }

    if (verb == u"export") {
        if (args.size() != 3) {
            err << usage();
            return 1;
        }
        const auto target = fileArgument(args[2]);
        if (!target)
            return 1;
        // Unlike read, this does not refuse a domain without keys; it is saved as an empty
        // dictionary.
        const QByteArray plist = PlistFile::serialize(domain.values());
        if (*target == u"-") {
            out << QString::fromUtf8(plist);
            return 0;
        }
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed
        // export leaves an earlier file at that path as it was.
        QSaveFile file(*target);
        // The order matters: commit() runs only after the file opened and every byte was accepted,
        // and a short write counts as a failure.
        if (!file.open(QIODevice::WriteOnly) || file.write(plist) != plist.size() || !file.commit()) {
            err << "Could not write domain " << shownName(domainName) << " to " << args[2] << "; exiting\n";
            return 1;
        }
        return 0;
    }

    if (verb == u"import") {
        if (args.size() != 3) {
            err << usage();
            return 1;
        }
        const auto source = fileArgument(args[2]);
        if (!source)
            return 1;
        const auto data = readInput(*source, in);
        if (!data) {
            err << "Could not read " << args[2] << "; exiting\n";
            return 1;
        }
        // Data that is no property list and a list whose top level is something else, such as an
        // array, both end in the same message below.
        const auto parsed = PlistFile::parse(*data);
        const auto map = parsed ? PreferenceValue::asDictionary(*parsed) : std::nullopt;
        if (!map) {
            err << "Could not parse: " << args[2] << ".  Try a property list whose top level is a dictionary.\n";
            return 1;
        }
        // Nothing is changed unless the whole file was read.
        const QVariantMap before = domain.values();
        bool saved = true;
        // Removes only the keys the new file lacks. With a and b stored and b and c in the file, a
        // is removed here and b and c are set below, so b is never missing in between.
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!map->contains(it.key()))
                saved = domain.remove(it.key()) && saved;
        // As with the removals, each key is tried even after a failure, and one failure is enough
        // to make the exit code 1.
        for (auto it = map->begin(); it != map->end(); ++it)
            saved = domain.setValue(it.key(), it.value()) && saved;
        if (!saved)
            return notSaved(err, domainName, domain);
        return 0;
    }

    // Reached by a verb that matched none of the above, even if its domain was found.
    err << usage();
    return 1;
}
