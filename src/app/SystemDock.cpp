/*
 * Hides the macOS Dock by overwriting its auto-hide, orientation and delay preferences, and gives
 * the user's values back later. hide() records the originals in our own defaults, applies the
 * hidden values, relaunches the Dock and starts a watchdog shell that restores them once this
 * process has ended. restore() writes the values back itself, checks them, and only then drops the
 * record and the shell. The record marks a Dock that is still hidden from an earlier run, so
 * hide() reuses it instead of recording the hidden values as the user's.
 */
#include "app/SystemDock.h"

#include "platform/Platform.h"
#include "platform/Preferences.h"
#include "platform/Processes.h"
#include "platform/Shell.h"

#include <QDateTime>
#include <QtDebug>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

PreferenceDomain& dockDomain(Preferences& preferences)
{
    return preferences.domain(Preferences::systemDockDomain);
}

// Shortest text that reads back as the same double; whole numbers keep one decimal.
QString formatNumber(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 1000 becomes "1000.0", while 100000 comes out as "1e+05" and is left alone, since it already
    // has an exponent.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// The property-list description of a value that is neither a Boolean, a
// number nor a string.
QString describe(const QVariant& value, int indent = 0)
{
    using PreferenceValue::Type;
    // The closing bracket stands at the caller's indent and the elements four spaces deeper; each
    // nested level adds four more.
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
        return value.toString();
    case Type::data:
        return QStringLiteral("{length = %1, bytes = 0x%2}")
            .arg(value.toByteArray().size())
            .arg(QString::fromLatin1(value.toByteArray().toHex()));
    case Type::date:
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss +0000"));
    case Type::array: {
        QStringList parts;
        for (const QVariant& element : value.toList())
            parts.append(inner + describe(element, indent + 4));
        return QStringLiteral("(\n") + parts.join(QStringLiteral(",\n"))
            + (parts.isEmpty() ? QString() : QStringLiteral("\n")) + pad + u')';
    }
    case Type::dictionary: {
        const QVariantMap map = PreferenceValue::normalized(value).toMap();
        QString out = QStringLiteral("{\n");
        for (auto it = map.begin(); it != map.end(); ++it)
            out += inner + it.key() + QStringLiteral(" = ") + describe(it.value(), indent + 4) + QStringLiteral(";\n");
        return out + pad + u'}';
    }
    case Type::none:
        break;
    }
    return {};
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    // The types must match too, so a Boolean true and an integer 1 are different values.
    return PreferenceValue::typeOf(a) == PreferenceValue::typeOf(b)
        && PreferenceValue::normalized(a) == PreferenceValue::normalized(b);
}

// Writes the saved values back; true only when every one reached the store
// and reads back as saved.
bool writeBack(PreferenceDomain& dock, const QVariantMap& original)
{
    bool saved = true;
    const QStringList keys = SystemDock::restoreKeys(original);
    for (const QString& key : keys) {
        const auto it = original.constFind(key);
        // The write stands left of the &&, so the remaining keys are still attempted after one has
        // failed.
        saved = (it != original.constEnd() ? dock.setValue(key, *it) : dock.remove(key)) && saved;
    }
    if (!saved)
        return false;
    dock.synchronize();
    for (const QString& key : keys) {
        const auto it = original.constFind(key);
        // A key missing from the record must be gone from the store; one that is in it must read
        // back with the same type and value.
        if (it != original.constEnd() ? !sameValue(dock.value(key), *it) : dock.hasValue(key))
            return false;
    }
    return true;
}

bool isHiddenValue(const QString& key, const QVariant& value)
{
    // Only the delay is ours beyond doubt: auto-hide at the bottom is an
    // ordinary choice of the user, a 1000 s delay is not.
    return key == SystemDock::delayKey && PreferenceValue::asNumber(value) == SystemDock::hiddenDelay;
}

// A key left out here is deleted on restore, which gives the Dock its default again. That is also
// the fate of a hidden delay found in the store: it is not recorded as the user's.
QVariantMap recordOfCurrentValues(PreferenceDomain& dock)
{
    QVariantMap record;
    for (const QString& key : SystemDock::managedKeys) {
        const QVariant value = dock.value(key);
        if (value.isValid() && !isHiddenValue(key, value))
            record.insert(key, value);
    }
    return record;
}

} // namespace

bool SystemDock::isHidden(const State& state)
{
    // Auto-hide alone is not enough, as users turn it on themselves. It takes the right edge or a
    // delay of at least 100 as well, so a half-applied hidden state also counts.
    return state.autohide && (state.orientation == QStringLiteral("right") || state.delay >= 100);
}

SystemDock::State SystemDock::currentState(Preferences& preferences)
{
    PreferenceDomain& dock = dockDomain(preferences);
    dock.synchronize();
    State state;
    const QVariant autohide = dock.value(autohideKey);
    state.autohide = PreferenceValue::typeOf(autohide) == PreferenceValue::Type::boolean && autohide.toBool();
    state.orientation = dock.stringValue(orientationKey);
    const QVariant delay = dock.value(delayKey);
    const auto type = PreferenceValue::typeOf(delay);
    // A delay stored as a string or another type is ignored, and the state's initial value stays.
    if (type == PreferenceValue::Type::integer || type == PreferenceValue::Type::real)
        state.delay = PreferenceValue::asNumber(delay).value_or(0);
    return state;
}

bool SystemDock::isManaged(Preferences& preferences)
{
    return PreferenceWatchdog::isManaged(preferences, manageKey);
}

void SystemDock::hide(const Platform& platform)
{
    hide(platform.preferences, platform.processes);
}

void SystemDock::hide(Preferences& preferences, Processes& processes)
{
    if (!isManaged(preferences))
        return;
    PreferenceDomain& own = preferences.standard();
    own.synchronize();
    PreferenceDomain& dock = dockDomain(preferences);

    // A record beside a Dock that is not hidden is stale: the values were changed or restored
    // since. Dropping it makes the branch below record the present ones.
    if (own.dictionaryValue(originalKey) && !isHidden(currentState(preferences)))
        own.remove(originalKey);

    std::optional<QVariantMap> original = own.dictionaryValue(originalKey);
    if (original) {
        // Left hidden by an earlier run: the record still holds the user's values.
        const State state = currentState(preferences);
        // Stricter than isHidden(): auto-hide, orientation and delay must all fit, though a
        // missing orientation is let pass. Anything less is applied again.
        const bool fullyHidden = state.autohide && state.orientation.value_or(hiddenOrientation) == hiddenOrientation
            && state.delay >= 100;
        if (!fullyHidden) {
            const QVariant liveDelay = dock.value(delayKey);
            // With auto-hide on, the right edge and a delay of 0.5, the Dock counts as hidden but
            // not fully. If the record has no delay, 0.5 is added to it before the hidden delay
            // overwrites it.
            if (!original->contains(delayKey) && liveDelay.isValid() && !isHiddenValue(delayKey, liveDelay)) {
                original->insert(delayKey, liveDelay);
                own.setValue(originalKey, *original);
            }
            applyHiddenState(preferences, processes);
        }
    } else {
        dock.synchronize();
        original = recordOfCurrentValues(dock);
        // Recorded before the first hidden value is written, so the originals are stored by the
        // time they are replaced.
        own.setValue(originalKey, *original);
        applyHiddenState(preferences, processes);
    }
    startWatchdog(processes, *original);
    // Set after startWatchdog(), which clears it. This copy serves restore() when the stored
    // record cannot be read.
    m_original = original;
}

void SystemDock::restore(const Platform& platform)
{
    restore(platform.preferences, platform.processes);
}

void SystemDock::restore(Preferences& preferences, Processes& processes)
{
    if (!isManaged(preferences))
        return;
    // At every moment of the stop the watchdog or the record (or both) can
    // still put the user's values back: write back first, then drop the
    // record, then end the watchdog.
    PreferenceDomain& own = preferences.standard();
    own.synchronize();
    // The record may hold keys added by hand; when it cannot be read, the
    // values saved at hide stand in.
    std::optional<QVariantMap> original = own.dictionaryValue(originalKey);
    if (!original)
        original = m_original;
    // Nothing is known of the user's values, so the Dock's preferences stay untouched and only the
    // shell is ended.
    if (!original) {
        stopWatchdog(processes);
        return;
    }
    // When the Dock is no longer hidden, someone has changed it since; those values stay, and just
    // the record and the watchdog go.
    if (isHidden(currentState(preferences))) {
        if (!writeBack(dockDomain(preferences), *original)) {
            // The watchdog tries again once we are gone; the record stays for the next start.
            qWarning("SystemDock: the Dock's values could not be written back; the watchdog will retry");
            return;
        }
        // Reached only after the values were read back correctly, so the Dock starts again with
        // the user's settings.
        relaunchDock(preferences, processes);
    }
    own.remove(originalKey);
    stopWatchdog(processes);
}

// Turns a value into the type flag and text for the defaults command: true gives "-bool true" and
// 48 gives "-float 48.0", integers being written as floats too. Other types become a quoted string
// of their description. Nothing for an infinite or NaN number, or for text that cannot be quoted.
std::optional<QString> SystemDock::defaultsArgument(const QVariant& value)
{
    using PreferenceValue::Type;
    const Type type = PreferenceValue::typeOf(value);
    if (type == Type::boolean)
        return value.toBool() ? QStringLiteral("-bool true") : QStringLiteral("-bool false");
    if (type == Type::integer || type == Type::real) {
        const double number = type == Type::integer ? double(value.toLongLong()) : value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return QStringLiteral("-float ") + formatNumber(number);
    }
    const auto quoted = shellQuote(describe(value));
    if (!quoted)
        return std::nullopt;
    return QStringLiteral("-string ") + *quoted;
}

// Keys that are in the record but not managed come first, sorted, then the managed ones. The
// managed keys are listed even when the record lacks them, because those have to be deleted.
QStringList SystemDock::restoreKeys(const QVariantMap& original)
{
    QStringList keys;
    for (auto it = original.begin(); it != original.end(); ++it) {
        if (!managedKeys.contains(it.key()))
            keys.append(it.key());
    }
    // QVariantMap is ordered by QString's operator<, which is plain UTF-16 order.
    std::sort(keys.begin(), keys.end());
    return keys + managedKeys;
}

std::optional<QString> SystemDock::restoreCommand(const QVariantMap& original, qint64 pid)
{
    QStringList commands;
    for (const QString& key : restoreKeys(original)) {
        QString word = key;
        // Managed keys are our own constants and go in as they are; other keys come from the
        // stored record and could hold spaces or shell characters.
        if (!managedKeys.contains(key)) {
            const auto quoted = shellQuote(key);
            if (!quoted)
                return std::nullopt;
            word = *quoted;
        }
        const auto it = original.constFind(key);
        if (it != original.constEnd()) {
            const auto argument = defaultsArgument(*it);
            // A single value without a shell form gives up the whole command; start() then warns
            // and runs no watchdog.
            if (!argument)
                return std::nullopt;
            commands.append(QStringLiteral("defaults write com.apple.dock ") + word + u' ' + *argument);
        } else {
            commands.append(QStringLiteral("defaults delete com.apple.dock ") + word + QStringLiteral(" 2>/dev/null"));
        }
    }
    // Last of the commands, so that the Dock comes back after all values are in place.
    commands.append(QStringLiteral("killall Dock"));
    // The loop looks once a second whether the process still exists; the writes begin when it is
    // gone. The pid is filled in before the commands are added, so their text is not searched for
    // placeholders.
    return QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; ").arg(pid)
        + commands.join(QStringLiteral("; "));
}

void SystemDock::stopWatchdog(Processes& processes)
{
    // The copy in memory goes together with the shell; a later restore() then depends on the
    // stored record alone.
    m_original.reset();
    m_watchdog.stop(processes);
}

bool SystemDock::startWatchdog(Processes& processes, const QVariantMap& original)
{
    m_original.reset();
    // The shell waits for the current process, and the record is handed over along with the
    // command made from it.
    return m_watchdog.start(processes, restoreCommand(original, processes.currentProcessID()), original);
}

// Overwrites all three values without saving them, so the caller must have recorded the user's own
// first.
void SystemDock::applyHiddenState(Preferences& preferences, Processes& processes)
{
    PreferenceDomain& dock = dockDomain(preferences);
    dock.setValue(autohideKey, true);
    dock.setValue(orientationKey, hiddenOrientation);
    dock.setValue(delayKey, hiddenDelay);
    relaunchDock(preferences, processes);
}

void SystemDock::relaunchDock(Preferences& preferences, Processes& processes)
{
    // Pending writes are flushed before the restart; the new Dock could otherwise read the old
    // values.
    dockDomain(preferences).synchronize();
    // The Mac's own killall; in the simulated Mac the shim of that name comes
    // first on the commands' search path.
    static const QString command = *shellCommand({ QStringLiteral("killall"), QStringLiteral("Dock") });
    if (!processes.startDetached(command))
        qWarning("SystemDock: could not restart the Dock");
}
