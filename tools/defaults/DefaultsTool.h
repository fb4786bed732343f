#pragma once

#include <QStringList>
#include <QTextStream>

class FilePreferences;

// `defaults` over a preference store, with the verbs, messages and exit codes
// a macOS user expects. `in` is read by `import DOMAIN -`. Gives the exit code.
int runDefaults(FilePreferences& store, const QStringList& args, QTextStream& out, QTextStream& err, QTextStream& in);

// The old-style text form `defaults read` prints.
QString describePreferenceValue(const QVariant& value, int indent = 0);
