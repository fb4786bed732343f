/*
 * Reads a Dock preference, taking three keys from a saved dictionary when one exists.
 */
#include "model/SystemDockOriginal.h"

#include "platform/Preferences.h"

#include <QStringList>

namespace SystemDock {

QVariant originalValue(Preferences& preferences, const QString& key)
{
    static const QStringList overwritten { QStringLiteral("autohide"), QStringLiteral("orientation"),
        QStringLiteral("autohide-delay") };
    if (overwritten.contains(key)) {
        // A saved dictionary lacking the key gives an invalid value; the domain's current value is
        // not used instead.
        if (const auto saved = preferences.standard().dictionaryValue(QStringLiteral("systemDockOriginal")))
            return saved->value(key);
    }
    return preferences.domain(Preferences::systemDockDomain).value(key);
}

} // namespace SystemDock
