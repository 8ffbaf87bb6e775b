/*
 * Turns an image's texts into the numbers the boot loaders take. A time stamp is split into its
 * first three words, and the month, day and year in them are counted as days. A revision is read
 * either as dotted decimal numbers or as two-character hexadecimal parts. These are small
 * hand-written parsers rather than locale-aware Qt parsing.
 */
#include "firmware/FirmwareStamp.h"

#include <QList>

#include <array>
#include <optional>

namespace krv::image {

namespace {

constexpr std::array<QStringView, 12> kMonths{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                              u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<int, 12> kMonthDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr qint64 kFirstYear = 2025;

bool isLeapYear(qint64 year)
{
    // This is the Gregorian rule, so 2100 is not a leap year and 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Leap years from 1 to `year` (year >= 0).
qint64 leapYearsUpTo(qint64 year)
{
    // dateCode() subtracts two of these counts to get the leap years between them; for 2025 to
    // 2028 that is leapYearsUpTo(2028) - leapYearsUpTo(2024) = 1.
    return year / 4 - year / 100 + year / 400;
}

std::optional<int> monthIndex(QStringView word)
{
    for (int i = 0; i < int(kMonths.size()); ++i) {
        if (word == kMonths[size_t(i)])
            return i;
    }
    return std::nullopt;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A two-character part of a revision, read like %X.
quint32 hexPart(QStringView part)
{
    qsizetype i = 0;
    // Leading white space is skipped, so " 3" reads as 3. Two digits can never exceed 0xFF.
    while (i < part.size() && part[i].isSpace())
        ++i;
    quint32 value = 0;
    for (; i < part.size() && hexDigit(part[i]) >= 0; ++i)
        value = value * 16 + quint32(hexDigit(part[i]));
    return value;
}

// Reads a run of decimal digits at `pos` in base `base`, modulo 2^32; nothing when there is no digit.
std::optional<quint32> digitRun(QStringView text, qsizetype& pos, quint32 base)
{
    const qsizetype start = pos;
    quint32 value = 0;
    // Only characters 0-9 are accepted even with base 16, so "4A" stops after the 4.
    for (; pos < text.size() && isDecimalDigit(text[pos]); ++pos)
        value = value * base + quint32(text[pos].unicode() - u'0');
    if (pos == start)
        return std::nullopt;
    return value;
}

// The first `count` white-space separated words of `text`.
QList<QStringView> whiteSpaceSeparated(QStringView text, int count)
{
    QList<QStringView> words;
    qsizetype pos = 0;
    // Returns fewer than `count` words when the text runs out first.
    while (words.size() < count) {
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
        if (pos == text.size())
            break;
        const qsizetype start = pos;
        while (pos < text.size() && !text[pos].isSpace())
            ++pos;
        words.append(text.sliced(start, pos - start));
    }
    return words;
}

} // namespace

quint32 dateCode(QStringView timeStamp)
{
    const QList<QStringView> words = whiteSpaceSeparated(timeStamp, 3);
    if (words.size() < 3)
        return 0;
    const std::optional<int> month = monthIndex(words[0]);
    bool dayOk = false;
    bool yearOk = false;
    // The day is not checked against the month, so "Feb 40 2025" counts 31 + 40 = 71.
    const qint64 day = words[1].toInt(&dayOk);
    const qint64 year = words[2].toInt(&yearOk);
    if (!month || !dayOk || !yearOk)
        return 0;

    qint64 days = 0;
    // For example, Jan 1 2029 counts 365 * 4 + 1 leap day + 0 months + 1 day, which is 1462.
    if (year > kFirstYear)
        days = 365 * (year - kFirstYear) + leapYearsUpTo(year - 1) - leapYearsUpTo(kFirstYear - 1);
    for (int m = 0; m < *month; ++m)
        days += kMonthDays[size_t(m)];
    days += day;
    // The extra day is also added for January and February of a leap year, because the month table
    // always gives February 28 days.
    if (isLeapYear(year))
        days += 1;
    return quint32(quint64(days)); // two's complement wrap: the 32-bit word the boot loader receives
}

quint32 hexVersionWord(QStringView revision)
{
    const QStringView major = revision.first(qMin<qsizetype>(2, revision.size()));
    const QStringView minor =
        revision.size() > 2 ? revision.sliced(2, qMin<qsizetype>(2, revision.size() - 2)) : QStringView();
    return hexPart(major) * 256 + hexPart(minor);
}

quint32 versionWord(QStringView revision)
{
    qsizetype pos = 0;
    const std::optional<quint32> a = digitRun(revision, pos, 10);
    // Each dot must follow its digits directly. Any text after c is ignored, so "3.1.45beta" still
    // gives 0x3145.
    if (a && pos < revision.size() && revision[pos] == u'.') {
        ++pos;
        const std::optional<quint32> b = digitRun(revision, pos, 10);
        if (b && pos < revision.size() && revision[pos] == u'.') {
            ++pos;
            if (const std::optional<quint32> c = digitRun(revision, pos, 16))
                return (((*a << 4) | *b) << 8) | *c;
        }
    }
    // This is reached whenever one of the three parts is missing, so "3.1" falls back to major
    // "3." read as 3 and minor "1", which is 0x0301.
    return hexVersionWord(revision);
}

} // namespace krv::image
