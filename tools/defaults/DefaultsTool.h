#pragma once

#include <QStringList>
#include <QTextStream>

class Preferences;

// `defaults` over a preference store: read, write and delete, with the
// messages and exit codes a macOS user expects. Gives the exit code.
int runDefaults(Preferences& store, const QStringList& args, QTextStream& out, QTextStream& err);

// The old-style text form `defaults read` prints.
QString describePreferenceValue(const QVariant& value, int indent = 0);
