#pragma once

#include <QStringList>
#include <QTextStream>

class SimPreferences;
class SimPlaces;

// `defaults` over a preference store, with the verbs, messages and exit codes
// a macOS user expects. `in` is read by `import DOMAIN -`. Paths (a domain
// given as its property list's path, the files of export and import) are
// paths of the Mac that `places` maps; one that leaves the Mac is refused.
// Gives the exit code.
int runDefaults(SimPreferences& store, const SimPlaces& places, const QStringList& args, QTextStream& out,
    QTextStream& err, QTextStream& in);

// The old-style text form `defaults read` prints.
QString describePreferenceValue(const QVariant& value, int indent = 0);
