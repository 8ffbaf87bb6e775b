// Texts the user types or a firmware image carries, through the parsers that read them: IPv4 addresses (the
// address fields and the new-IP prompt), pin and value fields (read like atol), and the time stamp and revision
// texts that give an image's date code and version words.
//
// Input: the text, read as raw bytes (addresses), UTF-8 and Latin-1. Its first bytes also pick a date that is
// written out in the time stamp's form and must give the day count the boot loaders expect.
//
// Besides memory and undefined-behaviour faults, each parser is held to what its callers rely on: an address it
// reads reads back the same from its dotted form; a typed number agrees with the C library's strtoll up to where
// it saturates; a gateway version word has two bytes; a date code counts the days since the end of 2024.

#include "firmware/FirmwareStamp.h"
#include "protocol/Ipv4.h"
#include "protocol/TypedNumber.h"

#include <QDate>
#include <QString>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <optional>
#include <string_view>

namespace {

using namespace krv;

[[noreturn]] void fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "fuzz_typed_text: %s (text of %zu bytes)\n", what, text.size());
    std::abort();
}

void checkAddress(const std::string& text)
{
    const quint32 address = ipv4::parse(text);
    const std::string dotted = ipv4::format(address);
    if (dotted.size() > 15)
        fail("a formatted address is longer than 15 characters", text);
    if (address != ipv4::kNone && ipv4::parse(dotted) != address)
        fail("an address does not read back from its dotted form", text);

    // What a person types: taken only as four decimal numbers of at most three digits up to 255, and then
    // exactly the address those numbers name.
    const std::optional<quint32> typed = ipv4::parseTyped(text);
    if (!typed)
        return;
    if (text.size() < 7 || text.size() > 15)
        fail("a typed address of the wrong length was taken", text);
    int dots = 0;
    for (const char c : text) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            fail("a typed address with something other than digits and points was taken", text);
    }
    if (dots != 3)
        fail("a typed address without exactly three points was taken", text);
    if (ipv4::parseTyped(ipv4::format(*typed)) != typed)
        fail("a typed address does not read back from its dotted form", text);
}

void checkTypedNumber(const std::string& bytes, const QString& text)
{
    constexpr qint64 kSaturation = qint64(1) << 40;
    const qint64 number = readLeadingNumber(text);
    if (number > kSaturation || number < -kSaturation)
        fail("a typed number is past its saturation", bytes);

    // Plain ASCII without a zero byte is what the C library reads the same way.
    for (const char c : bytes) {
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80)
            return;
    }
    errno = 0;
    const long long expected = std::strtoll(bytes.c_str(), nullptr, 10);
    const bool saturated = errno == ERANGE || expected >= kSaturation || expected <= -kSaturation;
    if (saturated ? number != (expected < 0 ? -kSaturation : kSaturation) : number != expected)
        fail("a typed number differs from what strtoll reads", bytes);
}

void checkImageTexts(const std::string& bytes, const QString& text)
{
    volatile quint32 sink = image::dateCode(text) + image::versionWord(text);
    (void)sink;
    if (image::hexVersionWord(text) > 0xFFFF)
        fail("a gateway version word is wider than two bytes", bytes);
}

// A well-formed time stamp made from the input's first bytes, with one to three spaces between the parts.
void checkDateCode(const uint8_t* data, size_t size)
{
    if (size < 5)
        return;
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = data[0] % 12 + 1;
    const int year = 2025 + (data[1] | data[2] << 8) % 7975; // up to 9999
    const QDate first(year, month, 1);
    const int day = data[3] % first.daysInMonth() + 1;
    const QString gap1(data[4] % 3 + 1, u' ');
    const QString gap2((data[4] >> 2) % 3 + 1, u' ');
    const QString stamp =
        QString::fromLatin1(kMonths[size_t(month - 1)]) + gap1 + QString::number(day) + gap2 + QString::number(year);

    // Days since Dec 31 2024, with the boot loaders' own rule for leap years: every date of a leap year counts
    // one day more, also those before Feb 29 (Jan 1 2028 gives 1097).
    const QDate date(year, month, day);
    qint64 expected = QDate(2024, 12, 31).daysTo(date);
    if (QDate::isLeapYear(year) && month <= 2)
        expected += 1;
    if (image::dateCode(stamp) != quint32(expected))
        fail("a date code differs from the day count", stamp.toStdString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const QString utf8 = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const QString latin1 = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));

    checkAddress(bytes);
    checkTypedNumber(bytes, latin1);
    for (const QString& text : {utf8, latin1}) {
        volatile qint64 sink = readLeadingNumber(text);
        (void)sink;
        checkImageTexts(bytes, text);
    }
    checkDateCode(data, size);
    return 0;
}
