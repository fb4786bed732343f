#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class PreferenceDomain;

// The user's changes to the tile set, overlaid on the macOS Dock's lists.
// Keys and order entries are tile ids; the values of `kept` and
// `addedOthers` are the plain paths the tiles were kept or added from.
struct DockArrangement {
    static inline const QString defaultsKey = QStringLiteral("arrangement");
    // A stored value that no longer decodes is moved here before a save
    // replaces it, so a damaged arrangement can still be recovered by hand.
    static inline const QString backupKey = QStringLiteral("arrangementBackup");

    QStringList appOrder;
    QStringList otherOrder;
    QMap<QString, QString> kept;
    QMap<QString, QString> addedOthers;
    QSet<QString> removed;

    bool operator==(const DockArrangement&) const = default;

    // The empty arrangement when nothing decodable is stored.
    static DockArrangement load(PreferenceDomain& defaults);
    void save(PreferenceDomain& defaults) const;

    // JSON object with the five keys; a key that is missing or null is
    // empty, one of another type fails the whole decoding.
    static std::optional<DockArrangement> decode(const QByteArray& json);
    QByteArray encode() const;
};
