#pragma once

#include "model/AutoHide.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class Preferences;

// A snapshot of the macOS Dock's preferences ("com.apple.dock"), read only.
struct SystemDockPreferences {
    // One entry of the Dock's tile lists.
    struct Tile {
        enum class Kind : quint8 { app, folder, file, link, spacer };

        Kind kind = Kind::app;
        std::optional<QUrl> url;
        std::optional<QString> label;
        // The stored "_CFURLString" of a URL that is not a file URL, unchanged.
        QString absoluteString;
        bool showsAsStack = false;
        std::optional<qint64> sortCode;
        std::optional<qint64> viewCode;

        bool operator==(const Tile&) const = default;

        // One tile dictionary of the Dock's lists, or nothing when it does
        // not make a tile.
        static std::optional<Tile> parse(const QVariantMap& dictionary);
    };

    QList<Tile> persistentApps;
    QList<Tile> recentApps;
    QList<Tile> persistentOthers;
    bool showRecents = true;
    double tileSize = 48;
    bool magnification = false;
    std::optional<double> largeSize;
    bool showsIndicators = true;
    bool minimizesIntoApp = false;
    bool autohide = false;

    // Reads the ten keys with their defaults. Does not synchronise first.
    static SystemDockPreferences load(Preferences& preferences);
    // The raw value of a key; invalid when unset.
    static QVariant value(Preferences& preferences, const QString& key);
    // One of the three tile lists; a list holding anything but dictionaries
    // reads as empty, entries that make no tile are dropped.
    static QList<Tile> tiles(Preferences& preferences, const QString& key);
    // A URL dictionary ("_CFURLString", "_CFURLStringType") to a URL.
    static std::optional<QUrl> url(const QVariant& value);
    // Its "_CFURLString" as stored, when it makes a URL that is not a file URL.
    static QString absoluteString(const QVariant& value);
    // The reveal delay and slide duration of the Dock's auto-hide, read
    // afresh (the user may change them while we run).
    static AutoHide::Timing autohideTiming(Preferences& preferences);
    // A key of the Dock's domain as the user had it: for the three keys the
    // dock overwrites while it hides the Dock, the value saved under
    // "systemDockOriginal" when such a dictionary exists; otherwise the
    // domain's current value. Invalid when absent.
    static QVariant originalValue(Preferences& preferences, const QString& key);
};
