/*
 * Maps a firmware model text to the processor code a ZELTA boot loader expects, through a fixed
 * table looked up by exact, case-sensitive key.
 */
#include "controllers/CpuTypes.h"

#include <QHash>

namespace krv {

std::optional<quint32> zeltaCpuType(const QString& firmwareModel)
{
    // Built once, on the first call, as a function-local static; any model absent from the table
    // gives nothing.
    static const QHash<QString, quint32> codes{
        {QStringLiteral("A410"), 0x5AC35AC3}, {QStringLiteral("A411"), 0x5AD10032},
        {QStringLiteral("A412"), 0x5AD10032}, {QStringLiteral("A417"), 0x5AB2AABB},
        {QStringLiteral("A5C5"), 0x5B64AABB}, {QStringLiteral("C110"), 0x4C18AABB},
        {QStringLiteral("C130"), 0x4C2AAABB}, {QStringLiteral("C150"), 0x4C3EAABB},
        {QStringLiteral("A566"), 0x5B17AABB}, {QStringLiteral("A667"), 0x5B39AABB},
        {QStringLiteral("A463"), 0x5AA6AABB}, {QStringLiteral("D201"), 0x6D0EAABB},
        {QStringLiteral("A4E4"), 0x5A9CAABB},
    };
    const auto found = codes.constFind(firmwareModel);
    if (found == codes.cend())
        return std::nullopt;
    return *found;
}

} // namespace krv
