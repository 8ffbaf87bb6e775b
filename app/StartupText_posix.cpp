/*
 * Writes the text unchanged to standard output in the local encoding, then flushes it.
 */
#include "app/StartupText.h"

#include <cstdio>

namespace krv {

void showStartupText(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace krv
