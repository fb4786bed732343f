#pragma once

#include <QString>
#include <QVariant>

class Preferences;

namespace SystemDock {

// A key of the macOS Dock's domain as the user had it: for the three keys we
// overwrite while hiding the Dock, the value saved under
// "systemDockOriginal" when such a dictionary exists; otherwise the domain's
// current value. Invalid when absent.
QVariant originalValue(Preferences& preferences, const QString& key);

} // namespace SystemDock
