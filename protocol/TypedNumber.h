#pragma once

#include <QStringView>
#include <QtGlobal>

namespace krv {

// A decimal number as the user types it into a pin or value field, read the way the C library's atol reads
// it: white space, an optional sign, then digits up to the first other character; no digits reads as 0. Any
// length of text is safe: the value saturates at +/- 2^40, far beyond every number a field accepts, instead
// of overflowing.
qint64 readLeadingNumber(QStringView text);

} // namespace krv
