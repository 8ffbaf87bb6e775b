/*
 * Turns outcome kinds into the fixed lower-case names that reports print, and supplies the
 * partial-image sentence that front ends show.
 */
#include "comm/Outcome.h"

namespace krv {

QString outcomeKindName(Outcome::Kind kind)
{
    switch (kind) {
    case Outcome::Kind::Done:
        return QStringLiteral("done");
    case Outcome::Kind::Unchanged:
        return QStringLiteral("unchanged");
    case Outcome::Kind::Unconfirmed:
        return QStringLiteral("unconfirmed");
    case Outcome::Kind::Declined:
        return QStringLiteral("declined");
    case Outcome::Kind::Refused:
        return QStringLiteral("refused");
    case Outcome::Kind::NoAnswer:
        return QStringLiteral("no-answer");
    case Outcome::Kind::Stopped:
        return QStringLiteral("stopped");
    case Outcome::Kind::Differs:
        return QStringLiteral("differs");
    case Outcome::Kind::BadInput:
        return QStringLiteral("bad-input");
    case Outcome::Kind::Unsupported:
        return QStringLiteral("unsupported");
    }
    // Reached only for a value outside the listed kinds, such as one cast from an unknown integer;
    // it yields an empty name.
    return QString();
}

QString partialImageNotice()
{
    return QStringLiteral("This board may hold a partial image: program it again.");
}

} // namespace krv
