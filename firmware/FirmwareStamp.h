#pragma once

#include <QStringView>
#include <QtGlobal>

// Numbers the boot loaders take from an image's texts: the date code of its time stamp and the version word
// of its revision text.
namespace krv::image {

// Days since the end of 2024 for a time stamp "Mon D YYYY" (white space between the parts, as in
// "Mar  5 2025"): the days of the years from 2025 to YYYY - 1, the days of the months before Mon, the day,
// and one more for every date of a leap year. Jan 1 2025 gives 1, Mar 1 2025 gives 60, Jan 1 2028 gives
// 1097 (1096 is never produced). Years before 2025 add no days of earlier years.
// Returns 0 when the text does not start with one of "Jan" ... "Dec" (exact case) followed by a day and a
// year in decimal. The result is the 32-bit word the boot loader receives (wrapped for absurd years).
quint32 dateCode(QStringView timeStamp);

// The version word of a revision text as the gateway's boot loader takes it: characters 1-2 and 3-4 read as
// two hexadecimal numbers, major * 256 + minor. Each part is read like the C library's %X: leading white
// space skipped, reading stops at the first character that is not a hexadecimal digit, a part without digits
// (or missing) is 0. "0215..." gives 0x0215, "1" gives 0x0100.
quint32 hexVersionWord(QStringView revision);

// The version word of a revision text as the ZELTA boot loader takes it: hexVersionWord, unless the text
// begins with three decimal numbers a.b.c, which give ((a << 4 | b) << 8) | c' on 32 bits, with c' the
// decimal digits of c read as hexadecimal. "0313" gives 0x313, "3.1.45" 0x3145, "3.45.0" 0x3D00.
quint32 versionWord(QStringView revision);

} // namespace krv::image
