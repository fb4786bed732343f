// varnet-sim [--root R] VERB [ARG...]: sends one request to the running dock
// of a simulated Mac and prints the result as JSON.
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimulatedMac.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

void usage(QTextStream& err)
{
    err << "usage: varnet-sim [--root ROOT] VERB [ARG...]\n"
           "Sends VERB to the dock running on the simulated Mac at ROOT\n"
           "($VARNET_MAC_ROOT or ~/.local/share/varnet/mac) and prints its JSON result.\n"
           "`varnet-sim verbs` lists what the running dock understands.\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Drops the program name. For `--root /tmp/m verbs`, args starts as three items and the option
    // block below leaves just `verbs`.
    QStringList args = app.arguments().mid(1);
    QString root = SimulatedMac::defaultRoot();
    // Recognised only ahead of the verb; a later `--root` is passed on as an ordinary verb
    // argument.
    if (!args.isEmpty() && args.first() == u"--root") {
        if (args.size() < 2 || args[1].isEmpty()) {
            err << "varnet-sim: --root needs a folder\n";
            usage(err);
            return 2;
        }
        root = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty() || args.first().isEmpty() || args.first() == u"--help" || args.first() == u"-h") {
        usage(err);
        return 2;
    }
    // Removes the verb, so args now holds just what the verb itself receives, possibly nothing.
    const QString verb = args.takeFirst();
    const ControlClient::Result result = ControlClient::send(root, verb, args);
    // Exit status 3 means no connection, which lets scripts tell it from bad usage (2) and a
    // failed verb (1).
    if (!result.connected) {
        err << "varnet-sim: " << result.error << '\n';
        return 3;
    }
    // A reply with `ok` missing or not a boolean also counts as failure, since toBool() then gives
    // false.
    if (!result.reply.value(QStringLiteral("ok")).toBool()) {
        err << "varnet-sim: " << verb << ": "
            << result.reply.value(QStringLiteral("error")).toString(QStringLiteral("failed")) << '\n';
        return 1;
    }
    const QJsonValue value = result.reply.value(QStringLiteral("result"));
    QJsonDocument doc;
    if (value.isObject())
        doc = QJsonDocument(value.toObject());
    else if (value.isArray())
        doc = QJsonDocument(value.toArray());
    // QJsonDocument holds only an object or array at its root, so doc is still null for a scalar.
    // That value is wrapped in an array and the brackets cut off: 5 becomes `[5]`, then `5`. A
    // missing result prints as `null`.
    if (!doc.isNull())
        out << doc.toJson(QJsonDocument::Compact) << '\n';
    else
        out << QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).mid(1).chopped(1) << '\n';
    return 0;
}
