#pragma once

#include "seams/UserDialogs.h"

#include <QStringList>

namespace krv::test {

// One line per box as the user saw it: "<kind>|<title>|<text>", kind being I, W, C or Q (information,
// warning, critical, question). Compares a whole dialog sequence, kinds and titles included, in one go.
inline QString summary(const UserDialogs::Message& message)
{
    static const char kinds[] = {'I', 'W', 'C', 'Q'};
    return QStringLiteral("%1|%2|%3").arg(QChar::fromLatin1(kinds[int(message.kind)]), message.title, message.text);
}

inline QStringList summaries(const QList<UserDialogs::Message>& messages)
{
    QStringList lines;
    for (const UserDialogs::Message& message : messages)
        lines.append(summary(message));
    return lines;
}

} // namespace krv::test
