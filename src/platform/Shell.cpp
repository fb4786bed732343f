/*
 * Turns values into single-quoted words for /bin/sh; shellCommand quotes through the text form,
 * which quotes through the byte form. An empty value becomes '' and so remains a word.
 */
#include "platform/Shell.h"

std::optional<QByteArray> shellQuote(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return std::nullopt;
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out.append('\'');
    for (char c : bytes) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'')
            out.append("'\\''");
        else
            out.append(c);
    }
    out.append('\'');
    return out;
}

std::optional<QString> shellQuote(const QString& text)
{
    if (text.contains(QChar(0)))
        return std::nullopt;
    auto quoted = shellQuote(text.toUtf8());
    if (!quoted)
        return std::nullopt;
    return QString::fromUtf8(*quoted);
}

std::optional<QString> shellCommand(const QStringList& words)
{
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString& word : words) {
        auto q = shellQuote(word);
        if (!q)
            return std::nullopt;
        quoted.append(*q);
    }
    return quoted.join(u' ');
}
