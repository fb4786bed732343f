#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The one way to put a value into a /bin/sh command line: single quotes
// around the value, each embedded quote written as '\''. A value holding NUL
// cannot be passed through a shell and is refused.
std::optional<QByteArray> shellQuote(const QByteArray& bytes);
std::optional<QString> shellQuote(const QString& text);

// Quotes every word and joins them with spaces; nothing if any word is refused.
std::optional<QString> shellCommand(const QStringList& words);
