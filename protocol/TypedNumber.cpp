/*
 * Reads the signed decimal at the start of the text, skipping leading white space and stopping at
 * the first non-digit.
 */
#include "protocol/TypedNumber.h"

namespace krv {

qint64 readLeadingNumber(QStringView text)
{
    constexpr qint64 kSaturation = qint64(1) << 40;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = qMin(value * 10 + (text[i].unicode() - u'0'), kSaturation);
    return negative ? -value : value;
}

} // namespace krv
