/*
 * Tests the firmware image code both as pure functions and through a controller's
 * loadFirmwareFile. The functions in image (the byte transform, checksum, date code and version
 * words) are checked against tables of worked values. FirmwareImage is then fed real files written
 * into a temporary directory, either as a fresh local object or as the process-wide
 * FirmwareImage::instance() that controllers load into. That instance is shared by every test, so
 * init clears it first. ScriptedDialogs captures dialog boxes and QSignalSpy records signals, so
 * each test can assert the exact messages and signal order a load produces.
 */
#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareStamp.h"
#include "firmware/ImageTransform.h"
#include "support/FirmwareFiles.h"
#include "support/ScriptedDialogs.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace krv;
using namespace krv::test;

namespace {

// Every load that gets its file open emits this text first: a failed load emits it alone, and a
// successful one follows it with the new description.
const QString kNoFileLoaded = "No File Loaded";
// Messages are compared exactly, spelling included, so these must match the texts the controller
// shows letter for letter.
const QString kInvalidZelta = "The File does not appear to be a vaild ZELTA firmware\nPlease try again.";
const QString kInvalidGateway = "The File does not appear to be a vaild MERIDIANIX firmware\nPlease try again.";

// Both tags sit at even offsets of the restored payload, as the tag scan requires; the padded time
// stamp trims to "Mar 5 2025", whose date code is 31 + 28 + 5 = 64.
const Texts kZeltaTexts{{0x40, tagged("PIC32++A410", "0313")}, {0x80, tagged("DCO_HP+A461", "  Mar 5 2025  ")}};
// The F932 counterpart: an F932 board accepts these tags and an A410 board rejects them.
const Texts kGatewayTexts{{0x40, tagged("PIC32++F932", "0215")}, {0x80, tagged("DCO_HP+F932", " Jan 1 2026 ")}};

// Builds a controller from a fixed record in which only the model string varies, so a test
// switches between A410-family and F932 behaviour by model alone.
std::unique_ptr<KRVController> controllerFor(const char* model)
{
    return createController({"127.0.0.2", "024B52000002", model, "127.0.0.1", "7.02"});
}

// Takes the first argument of each recorded emission, in emission order, as a string, so a whole
// sequence of info texts can be compared in one QCOMPARE.
QStringList signalTexts(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& call : spy)
        texts.append(call.at(0).toString());
    return texts;
}

} // namespace

class TestFirmwareImage : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void transformExamples_data();
    void transformExamples();
    void transformRoundTrip();
    void checksum_data();
    void checksum();
    void dateCode_data();
    void dateCode();
    void versionWords_data();
    void versionWords();

    void tagScan_data();
    void tagScan();
    void tagTextEndsAtTheImage();

    void sizeChecks_data();
    void sizeChecks();
    void description_data();
    void description();
    void sizeFailureClearsTheDescription_data();
    void sizeFailureClearsTheDescription();
    void failedOpenKeepsTheImage();
    void invalidImageUnloads_data();
    void invalidImageUnloads();
    void imageDependsOnlyOnItsFile();

private:
    // Lives as long as the test object; rows reuse file names, so each writeFile replaces the
    // previous row's file.
    QTemporaryDir m_dir;
};

void TestFirmwareImage::init()
{
    // Runs before every test function. The singleton image survives between tests, so it is
    // cleared here so that each test starts with nothing loaded.
    QVERIFY(m_dir.isValid());
    FirmwareImage::instance().clear();
}

void TestFirmwareImage::transformExamples_data()
{
    // Pairs of stored and restored byte values; each row is checked in both directions, restoring
    // the stored byte and storing the restored one.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("restored");

    QTest::newRow("0x12") << 0x12 << 0x21;
    QTest::newRow("0x01: bit 0 to bit 3") << 0x01 << 0x08;
    QTest::newRow("0x80: bit 7 to bit 4") << 0x80 << 0x10;
    QTest::newRow("0x0E: bits 1-3 down") << 0x0E << 0x07;
    QTest::newRow("0x70: bits 4-6 up") << 0x70 << 0xE0;
    // A stored zero restores to 0xFF, which is why the zero bytes past the payload read back as
    // 0xFF in tagTextEndsAtTheImage.
    QTest::newRow("zero becomes 0xFF") << 0x00 << 0xFF;
    QTest::newRow("0xFF becomes zero") << 0xFF << 0x00;
    QTest::newRow("0x0F: low nibble all ones") << 0x0F << 0x0F;
    QTest::newRow("0xF0: high nibble all ones") << 0xF0 << 0xF0;
}

void TestFirmwareImage::transformExamples()
{
    QFETCH(int, stored);
    QFETCH(int, restored);

    QCOMPARE(int(image::restoreByte(quint8(stored))), restored);
    QCOMPARE(int(image::storeByte(quint8(restored))), stored);
}

void TestFirmwareImage::transformRoundTrip()
{
    // Checks that storeByte and restoreByte undo each other for all 256 byte values, and collects
    // every restored value to prove that no two inputs collide.
    QSet<int> restoredValues;
    for (int b = 0; b < 256; ++b) {
        QCOMPARE(int(image::storeByte(image::restoreByte(quint8(b)))), b);
        QCOMPARE(int(image::restoreByte(image::storeByte(quint8(b)))), b);
        restoredValues.insert(image::restoreByte(quint8(b)));
    }
    // 256 distinct results from 256 inputs means restoreByte is a permutation of the byte range.
    QCOMPARE(restoredValues.size(), 256);
}

void TestFirmwareImage::checksum_data()
{
    // Inputs are in restored form; the result is a 32-bit value that wraps, as the last two rows
    // show.
    QTest::addColumn<QByteArray>("restored");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("no words") << QByteArray() << 0u;
    QTest::newRow("one zero word") << QByteArray(2, '\0') << 0u;
    // Bytes 34 12 01 00 form the words 0x1234 and 0x0001, which sum to 0x1235; the row expects one
    // more than that sum.
    QTest::newRow("words are little-endian") << QByteArray("\x34\x12\x01\x00", 4) << quint32(0x1235 + 1);
    // A trailing odd byte forms no word, so only 0x1234 is counted.
    QTest::newRow("an odd last byte is not counted") << QByteArray("\x34\x12\x99", 3) << 0x1234u;
    // 65,536 words of 0xFFFF sum to 2^32 - 65,536; the word count brings it to 2^32 - 1.
    QTest::newRow("largest before the wrap") << QByteArray(2 * 65536, '\xFF') << 0xFFFFFFFFu;
    // One word more than the row above pushes the total past 2^32, leaving 0xFFFF once it wraps.
    QTest::newRow("the sum wraps at 32 bits") << QByteArray(2 * 65537, '\xFF') << 0xFFFFu;
}

void TestFirmwareImage::checksum()
{
    QFETCH(QByteArray, restored);
    QFETCH(quint32, expected);

    QCOMPARE(image::checksum(restored), expected);
}

void TestFirmwareImage::dateCode_data()
{
    // Days are counted so that Jan 1 2025 is 1: Mar 1 2025 is 31 + 28 + 1 = 60, and Jan 1 2026 is
    // 365 + 1 = 366. Text that does not parse gives 0.
    QTest::addColumn<QString>("timeStamp");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("Jan 1 2025") << "Jan 1 2025" << 1u;
    QTest::newRow("Mar 1 2025") << "Mar 1 2025" << 60u;
    QTest::newRow("Jan 1 2026") << "Jan 1 2026" << 366u;
    QTest::newRow("Dec 31 2027") << "Dec 31 2027" << 1095u;
    // Dec 31 2027 is 1095, so a plain count would give 1096 here; the row expects 1097 because the
    // 2028 leap day is already counted from January.
    QTest::newRow("Jan 1 2028: a leap year adds its day from January") << "Jan 1 2028" << 1097u;
    // 1095 + 31 + 29 = 1155, plus the leap day already counted from January, gives 1156.
    QTest::newRow("Feb 29 2028") << "Feb 29 2028" << 1156u;
    QTest::newRow("Jan 1 2029: 2028 had 366 days") << "Jan 1 2029" << 1462u;
    // 2100 is divisible by 100 but not by 400, so it gets no leap day.
    QTest::newRow("Dec 31 2100: not a leap year") << "Dec 31 2100" << 27758u;
    QTest::newRow("a year before 2025 adds no years, its leap day only") << "Jan 1 2024" << 2u;
    QTest::newRow("trimmed") << "Mar 5 2025" << 64u;
    QTest::newRow("spaces around and between") << "  Mar  5 2025  " << 64u;
    QTest::newRow("tab as separator") << "Mar\t5\t2025" << 64u;
    // 2147483647 is the largest signed 32-bit year; its day count is far beyond 32 bits, and the
    // row expects that count reduced modulo 2^32.
    QTest::newRow("huge year: wrapped, computed without a loop") << "Jan 1 2147483647" << 2667508452u;

    // The month must match a three-letter abbreviation exactly, case included; every row from here
    // on gives 0.
    QTest::newRow("month word in another case") << "mar 5 2025" << 0u;
    QTest::newRow("not a month") << "Foo 5 2025" << 0u;
    QTest::newRow("a month name, not its abbreviation") << "March 5 2025" << 0u;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("month only") << "Mar" << 0u;
    QTest::newRow("no year") << "Mar 5" << 0u;
    QTest::newRow("day not a number") << "Mar x 2025" << 0u;
    // A year too long to parse gives 0 rather than a wrapped count, unlike the huge but parseable
    // year above.
    QTest::newRow("year too long for a number") << "Mar 5 99999999999" << 0u;
}

void TestFirmwareImage::dateCode()
{
    QFETCH(QString, timeStamp);
    QFETCH(quint32, expected);

    QCOMPARE(image::dateCode(timeStamp), expected);
}

void TestFirmwareImage::versionWords_data()
{
    // versionWord is the A410-family form and hexVersionWord the F932 form. By default both split
    // the first four characters into two two-character parts read as hexadecimal, first part in
    // the high byte: "0313" gives 0x03 and 0x13, so 0x313.
    QTest::addColumn<QString>("revision");
    QTest::addColumn<quint32>("zelta");
    QTest::addColumn<quint32>("gateway");

    QTest::newRow("0313") << "0313" << 0x313u << 0x313u;
    QTest::newRow("characters after the fourth are ignored") << "0215 beta" << 0x215u << 0x215u;
    // For a.b.c, versionWord instead builds a << 12 | b << 8 | c with c's decimal digits read as
    // hexadecimal: 3 << 12 | 1 << 8 | 0x45 = 0x3145. hexVersionWord keeps the pair form, where
    // "3." and "1." give 0x301.
    QTest::newRow("a.b.c overrides on the ZELTA: 3.1.45") << "3.1.45" << 0x3145u << 0x301u;
    // 45 << 8 is 0x2D00, whose bits overlap a's: 0x3000 | 0x2D00 = 0x3D00, while the pair form
    // reads "3." and "45" as 0x345.
    QTest::newRow("b spills into a: 3.45.0") << "3.45.0" << 0x3D00u << 0x345u;
    // c is taken from "99-rc" up to the dash as 99, then read as 0x99: 2 << 12 | 0x99 = 0x2099.
    QTest::newRow("c read back as hexadecimal") << "2.0.99-rc" << 0x2099u << 0x200u;
    QTest::newRow("two numbers are not a.b.c") << "3.1" << 0x301u << 0x301u;
    QTest::newRow("single character") << "1" << 0x100u << 0x100u;
    QTest::newRow("hexadecimal digits in either case") << "aB1f" << 0xAB1Fu << 0xAB1Fu;
    QTest::newRow("a part without digits counts 0") << "zz13" << 0x13u << 0x13u;
    // "1x" stops at the x, giving 1, and "2y" gives 2, so the word is 0x0102.
    QTest::newRow("a non-digit ends a part early") << "1x2y" << 0x102u << 0x102u;
    // Once the leading space of each part is skipped, " 3" and " 4" give 3 and 4.
    QTest::newRow("leading white space of a part skipped") << " 3 4" << 0x304u << 0x304u;
    QTest::newRow("empty") << "" << 0u << 0u;
}

void TestFirmwareImage::versionWords()
{
    QFETCH(QString, revision);
    QFETCH(quint32, zelta);
    QFETCH(quint32, gateway);

    QCOMPARE(image::versionWord(revision), zelta);
    QCOMPARE(image::hexVersionWord(revision), gateway);
}

void TestFirmwareImage::tagScan_data()
{
    // Each row places tag texts at offsets of a 256-byte restored payload and lists what
    // identify(kZeltaTags) must report. complete is true only when both a usable model tag and a
    // usable time stamp are found.
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("kcnc");
    QTest::addColumn<QString>("timeStamp");

    const QByteArray stamp = tagged("DCO_HP+A461", "Mar 5 2025");
    QTest::newRow("PIC32 tag") << Texts{{0, tagged("PIC32++A410", "0313")}, {64, stamp}} << true << "0313"
                               << "A410" << false << "Mar 5 2025";
    QTest::newRow("PIC32 A566") << Texts{{0, tagged("PIC32++A566", "0400")}, {64, stamp}} << true << "0400"
                                << "A566" << false << "Mar 5 2025";
    // The KCNC prefix gives the same model and revision as PIC32 but sets isKcnc.
    QTest::newRow("KCNC A566 sets the family flag")
        << Texts{{0, tagged("KCNC++A566", "0400")}, {64, stamp}} << true << "0400"
        << "A566" << true << "Mar 5 2025";
    // A model tag of A411 is reported as model A412.
    QTest::newRow("A411 stands for A412") << Texts{{0, tagged("PIC32++A411", "0101")}, {64, stamp}} << true << "0101"
                                          << "A412" << false << "Mar 5 2025";
    // Of two model tags, the one at the lower offset is kept whatever its prefix; the next row
    // swaps them to show that order, not family, decides.
    QTest::newRow("the earlier tag decides")
        << Texts{{0, tagged("PIC32++A410", "0313")}, {32, tagged("KCNC++A566", "0400")}, {64, stamp}} << true << "0313"
        << "A410" << false << "Mar 5 2025";
    QTest::newRow("a later tag does not override")
        << Texts{{0, tagged("KCNC++A566", "0400")}, {32, tagged("PIC32++A410", "0313")}, {64, stamp}} << true << "0400"
        << "A566" << true << "Mar 5 2025";
    QTest::newRow("time stamp before the model tag")
        << Texts{{0, stamp}, {64, tagged("PIC32++C150", "0902")}} << true << "0902"
        << "C150" << false << "Mar 5 2025";
    QTest::newRow("time stamp trimmed of spaces")
        << Texts{{0, tagged("PIC32++A410", "0313")}, {64, tagged("DCO_HP+A461", "  Mar 5 2025  ")}} << true << "0313"
        << "A410" << false << "Mar 5 2025";
    // Tags are searched only at even offsets: at offset 1 the model tag is missed, while the time
    // stamp at 64 is still found.
    QTest::newRow("model tag at an odd offset is not found")
        << Texts{{1, tagged("PIC32++A410", "0313")}, {64, stamp}} << false << ""
        << "" << false << "Mar 5 2025";
    QTest::newRow("time-stamp tag at an odd offset is not found")
        << Texts{{0, tagged("PIC32++A410", "0313")}, {65, stamp}} << false << "0313"
        << "A410" << false << "";
    QTest::newRow("no time stamp") << Texts{{0, tagged("PIC32++A410", "0313")}} << false << "0313"
                                   << "A410" << false << "";
    QTest::newRow("no model tag") << Texts{{64, stamp}} << false << ""
                                  << "" << false << "Mar 5 2025";
    // An F932 model tag does not count for kZeltaTags, so no model or revision is recorded.
    QTest::newRow("gateway tag is not a ZELTA tag")
        << Texts{{0, tagged("PIC32++F932", "0215")}, {64, stamp}} << false << ""
        << "" << false << "Mar 5 2025";
    // A model tag with an empty revision is passed over, so the later KCNC tag supplies the
    // revision, the model and the flag.
    QTest::newRow("an empty revision keeps the walk looking for a model tag")
        << Texts{{0, tagged("PIC32++A410", "")}, {32, tagged("KCNC++D201", "0500")}, {64, stamp}} << true << "0500"
        << "D201" << true << "Mar 5 2025";
    // A time stamp of spaces only trims to empty and is passed over for the one at 64.
    QTest::newRow("an empty time stamp keeps the walk looking for one")
        << Texts{{0, tagged("PIC32++A410", "0313")}, {32, tagged("DCO_HP+A461", "   ")}, {64, stamp}} << true << "0313"
        << "A410" << false << "Mar 5 2025";
}

// The scan runs on the restored image of a real file, read by the image class itself.
void TestFirmwareImage::tagScan()
{
    QFETCH(Texts, texts);
    QFETCH(bool, complete);
    QFETCH(QString, revision);
    QFETCH(QString, model);
    QFETCH(bool, kcnc);
    QFETCH(QString, timeStamp);

    // A local FirmwareImage is used so the shared instance is untouched; readFile must return Read
    // before identify has anything to scan.
    FirmwareImage loaded;
    const QString path = writeFile(m_dir, "scan.bin", imageFile(restoredPayload(256, texts)));
    QCOMPARE(loaded.readFile(path), FirmwareImage::ReadResult::Read);
    QCOMPARE(loaded.identify(image::kZeltaTags), complete);
    QCOMPARE(loaded.revision(), revision);
    QCOMPARE(loaded.firmwareModel(), model);
    QCOMPARE(loaded.isKcnc(), kcnc);
    QCOMPARE(loaded.timeStamp(), timeStamp);
}

// A text without its zero byte ends with the image (the payload and the 160 bytes after it, 0xFF restored),
// not with the bytes of a longer image loaded before it.
void TestFirmwareImage::tagTextEndsAtTheImage()
{
    // Only the 11-byte tag is written, with no text and no zero byte. At offset 256 - 12 = 244 it
    // ends at byte 254, so payload byte 255 and the 160 bytes after the payload become the stamp's
    // text.
    const QByteArray stampTag = "DCO_HP+A461";
    FirmwareImage loaded;
    // The long image is filled with 'y', so any of its bytes left behind would appear in the short
    // image's time stamp.
    QCOMPARE(loaded.readFile(writeFile(m_dir, "long.bin", imageFile(restoredPayload(4096, {}, 'y')))),
             FirmwareImage::ReadResult::Read);
    loaded.store();

    const QByteArray payload = restoredPayload(256, {{0, tagged("PIC32++A410", "0313")}, {256 - 12, stampTag}});
    QCOMPARE(loaded.readFile(writeFile(m_dir, "short.bin", imageFile(payload))), FirmwareImage::ReadResult::Read);
    QVERIFY(loaded.identify(image::kZeltaTags));
    // The length counts the 160 bytes after the 256-byte payload.
    QCOMPARE(loaded.length(), 256 + 160);
    // The text is the last payload byte 'x' followed by the 160 tail bytes, each restored from
    // zero to 0xFF; no 'y' from the long image appears.
    QCOMPARE(loaded.timeStamp(), "x" + QString(160, QChar(0xFF)));
    // That text is no date, so its date code is 0.
    QCOMPARE(loaded.dateCode(), 0u);
}

void TestFirmwareImage::sizeChecks_data()
{
    // size is the whole file, of which the first 160 bytes are the header. Files of 160 bytes or
    // fewer give "No Data Found", the size limit is tested ahead of alignment, and alignment ahead
    // of the tags.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("withTags");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << 0 << false << "No Data Found";
    QTest::newRow("header only: 160") << 160 << false << "No Data Found";
    QTest::newRow("less than a header: 156") << 156 << false << "No Data Found";
    QTest::newRow("misaligned before too small: 162") << 162 << false << "Error: Data is not 32-bit alligned";
    QTest::newRow("1,001 bytes") << 1001 << false << "Error: Data is not 32-bit alligned";
    QTest::newRow("164 bytes without tags") << 164 << false << kInvalidZelta;
    QTest::newRow("1,000 bytes with tags") << 1000 << true << "";
    QTest::newRow("largest: 2,097,200") << 2097200 << true << "";
    // 2,097,200 is the largest size accepted; 2,097,202 is both too large and misaligned, and the
    // row shows the size message wins.
    QTest::newRow("too large before misaligned: 2,097,202") << 2097202 << true << "File Size too large";
    QTest::newRow("2,097,204") << 2097204 << true << "File Size too large";
    QTest::newRow("far too large: 3 MB") << 3 * 1024 * 1024 << true << "File Size too large";
}

void TestFirmwareImage::sizeChecks()
{
    QFETCH(int, size);
    QFETCH(bool, withTags);
    QFETCH(QString, message);

    // The header keeps the 0xA5 filler and is still accepted; with tags, the payload in stored
    // form replaces everything after the header.
    QByteArray contents(size, '\xA5');
    if (withTags) {
        const QByteArray payload = restoredPayload(size - 160, kZeltaTexts);
        contents.replace(160, payload.size(), storedForm(payload));
    }
    const QString path = writeFile(m_dir, "size.bin", contents);

    ScriptedDialogs dialogs;
    // On an A410 board a successful load also needs the kZeltaTags tags, which is why untagged 164
    // bytes fail as an invalid image.
    const auto controller = controllerFor("A410");
    const bool loaded = controller->loadFirmwareFile(path.toStdString()).succeeded();

    // A load succeeds exactly when no message is expected, and each failure shows one critical box
    // with an empty title.
    QCOMPARE(loaded, message.isEmpty());
    QCOMPARE(dialogs.messageTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    for (const UserDialogs::Message& box : dialogs.messages()) {
        QCOMPARE(box.kind, UserDialogs::Kind::Critical);
        QCOMPARE(box.title, QString());
    }
    QCOMPARE(FirmwareImage::instance().isLoaded(), loaded);
    // On success the length is the whole file size, header included; on failure the shared image
    // is unloaded and reports 0.
    QCOMPARE(FirmwareImage::instance().length(), loaded ? size : 0);
}

void TestFirmwareImage::description_data()
{
    // The description's lines are the file name, the size, the revision with a model, and the time
    // stamp. A410-family boards add the date code; F932 boards do not.
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("firmwareModel");

    QTest::newRow("ZELTA: time stamp with date code")
        << QByteArray("A410") << kZeltaTexts
        << "fw.bin\n1000 Bytes\nRevision: 0313 - A410\nTime Stamp: Mar 5 2025 (dcode 64)"
        << "A410";
    // The revision line names the board's model A414, while firmwareModel still reports the
    // image's A410.
    QTest::newRow("ZELTA: names the board's model, not the image's")
        << QByteArray("A414") << kZeltaTexts
        << "fw.bin\n1000 Bytes\nRevision: 0313 - A414\nTime Stamp: Mar 5 2025 (dcode 64)"
        << "A410";
    // Placeholder-like text in the revision and an unknown month are shown verbatim; the unknown
    // month gives dcode 0.
    QTest::newRow("ZELTA: texts shown as they are")
        << QByteArray("A410")
        << Texts{{0x40, tagged("PIC32++A410", "%2 %1")}, {0x80, tagged("DCO_HP+A461", "Xyz 5 2025")}}
        << "fw.bin\n1000 Bytes\nRevision: %2 %1 - A410\nTime Stamp: Xyz 5 2025 (dcode 0)"
        << "A410";
    QTest::newRow("MERIDIANIX: time stamp alone")
        << QByteArray("F932") << kGatewayTexts << "fw.bin\n1000 Bytes\nRevision: 0215 - F932\nTime Stamp: Jan 1 2026"
        << "F932";
}

void TestFirmwareImage::description()
{
    QFETCH(QByteArray, board);
    QFETCH(Texts, texts);
    QFETCH(QString, description);
    QFETCH(QString, firmwareModel);

    // A payload of 1000 - 160 bytes gives a 1000-byte file, matching "1000 Bytes" in the
    // description.
    const QString path = writeFile(m_dir, "fw.bin", imageFile(restoredPayload(1000 - 160, texts)));
    ScriptedDialogs dialogs;
    const auto controller = controllerFor(board.constData());
    QSignalSpy info(controller.get(), &KRVController::firmwareInfoChanged);
    QSignalSpy progress(controller.get(), &KRVController::progressValueChanged);

    QVERIFY(controller->loadFirmwareFile(path.toStdString()));
    QCOMPARE(dialogs.messageTexts(), QStringList());
    // The info text is reset to kNoFileLoaded before the new description arrives, and progress is
    // reset to 0 exactly once.
    QCOMPARE(signalTexts(info), (QStringList{kNoFileLoaded, description}));
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.at(0).at(0).toInt(), 0);
    QCOMPARE(FirmwareImage::instance().firmwareModel(), firmwareModel);
}

void TestFirmwareImage::sizeFailureClearsTheDescription_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");

    QTest::newRow("no data") << QByteArray(160, '\xA5') << "No Data Found";
    QTest::newRow("too large") << QByteArray(2097204, '\xA5') << "File Size too large";
    QTest::newRow("misaligned") << QByteArray(1001, '\xA5') << "Error: Data is not 32-bit alligned";
}

// Every size failure unloads the image; the description must not go on naming it.
void TestFirmwareImage::sizeFailureClearsTheDescription()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);

    ScriptedDialogs dialogs;
    const auto controller = controllerFor("A410");
    // A good load comes first, so there is a description for the failing load to clear.
    QVERIFY(controller->loadFirmwareFile(
        writeFile(m_dir, "good.bin", imageFile(restoredPayload(840, kZeltaTexts))).toStdString()));
    // The spy starts after the good load, so it sees only what the failing load emits.
    QSignalSpy info(controller.get(), &KRVController::firmwareInfoChanged);

    QVERIFY(!controller->loadFirmwareFile(writeFile(m_dir, "bad.bin", contents).toStdString()));
    QCOMPARE(dialogs.messageTexts(), QStringList{message});
    QCOMPARE(signalTexts(info), QStringList{kNoFileLoaded});
    QVERIFY(!FirmwareImage::instance().isLoaded());
}

void TestFirmwareImage::failedOpenKeepsTheImage()
{
    ScriptedDialogs dialogs;
    const auto controller = controllerFor("A410");
    QVERIFY(controller->loadFirmwareFile(
        writeFile(m_dir, "good.bin", imageFile(restoredPayload(840, kZeltaTexts))).toStdString()));
    // The bytes and checksum are copied before the failed open so that any change to the shared
    // image shows up.
    const QByteArray bytes = FirmwareImage::instance().bytes().toByteArray();
    const quint32 checksum = FirmwareImage::instance().checksum();
    QSignalSpy info(controller.get(), &KRVController::firmwareInfoChanged);

    // A path that does not exist fails before anything is read: one critical box, no info signal,
    // and the previous image with its revision stays loaded.
    QVERIFY(!controller->loadFirmwareFile(m_dir.filePath("missing.bin").toStdString()));
    QCOMPARE(dialogs.messageTexts(), QStringList{"Error opening file"});
    QCOMPARE(dialogs.messages().at(0).kind, UserDialogs::Kind::Critical);
    QCOMPARE(info.size(), 0);
    QVERIFY(FirmwareImage::instance().isLoaded());
    QCOMPARE(FirmwareImage::instance().bytes().toByteArray(), bytes);
    QCOMPARE(FirmwareImage::instance().checksum(), checksum);
    QCOMPARE(FirmwareImage::instance().revision(), "0313");
}

void TestFirmwareImage::invalidImageUnloads_data()
{
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QString>("message");

    // Each board model accepts only its own family's tags; a foreign image and an untagged one
    // fail alike.
    QTest::newRow("gateway image on a ZELTA") << QByteArray("A410") << kGatewayTexts << kInvalidZelta;
    QTest::newRow("ZELTA image on a gateway") << QByteArray("F932") << kZeltaTexts << kInvalidGateway;
    QTest::newRow("untagged on a gateway") << QByteArray("F932") << Texts{} << kInvalidGateway;
}

void TestFirmwareImage::invalidImageUnloads()
{
    QFETCH(QByteArray, board);
    QFETCH(Texts, texts);
    QFETCH(QString, message);

    ScriptedDialogs dialogs;
    const auto controller = controllerFor(board.constData());
    // The first load carries tags that match the board, so it is the second load's failure that
    // unloads an image which was loaded.
    QVERIFY(controller->loadFirmwareFile(
        writeFile(m_dir, "good.bin", imageFile(restoredPayload(840, board == "F932" ? kGatewayTexts : kZeltaTexts)))
            .toStdString()));
    QSignalSpy info(controller.get(), &KRVController::firmwareInfoChanged);

    QVERIFY(!controller->loadFirmwareFile(
        writeFile(m_dir, "bad.bin", imageFile(restoredPayload(840, texts))).toStdString()));
    QCOMPARE(dialogs.messageTexts(), QStringList{message});
    QCOMPARE(signalTexts(info), QStringList{kNoFileLoaded});
    QVERIFY(!FirmwareImage::instance().isLoaded());
}

// The image counts 160 bytes past the payload. Loading a long file, then a short one, must give the short
// file's image exactly as a first load does: its stored payload followed by 160 zero bytes, with the
// checksum of that restored image.
void TestFirmwareImage::imageDependsOnlyOnItsFile()
{
    ScriptedDialogs dialogs;
    const auto controller = controllerFor("A410");
    // The fillers 'q' and 'r' differ, so any bytes left from the long file would not match the
    // short file's.
    const QString longFile = writeFile(m_dir, "a.bin", imageFile(restoredPayload(8000, kZeltaTexts, 'q')));
    const QByteArray shortContents = imageFile(restoredPayload(1000, kZeltaTexts, 'r'));
    const QString shortFile = writeFile(m_dir, "b.bin", shortContents);

    // mid(160) drops the header, and 160 zero bytes are appended for the length the image counts
    // past the payload.
    const QByteArray expected = shortContents.mid(160) + QByteArray(160, '\0');
    FirmwareImage firstLoad; // a buffer nothing was loaded into before
    QCOMPARE(firstLoad.readFile(shortFile), FirmwareImage::ReadResult::Read);
    QVERIFY(firstLoad.identify(image::kZeltaTags));
    firstLoad.store();
    QCOMPARE(firstLoad.bytes().toByteArray(), expected);
    // The checksum is taken over the restored form of the stored bytes.
    QCOMPARE(firstLoad.checksum(), image::checksum(restoredForm(expected)));

    // This route loads the long file into the shared instance first, then the short file over it.
    QVERIFY(controller->loadFirmwareFile(longFile.toStdString()));
    QVERIFY(controller->loadFirmwareFile(shortFile.toStdString()));
    const FirmwareImage& loaded = FirmwareImage::instance();
    QCOMPARE(loaded.length(), shortContents.size());
    QCOMPARE(loaded.bytes().toByteArray(), expected);
    QCOMPARE(loaded.checksum(), firstLoad.checksum());
    // Words are counted over the whole length, header size included: file size / 2.
    QCOMPARE(loaded.wordCount(), shortContents.size() / 2);
    // word() is little-endian, low byte first.
    QCOMPARE(loaded.word(0), quint16(quint8(expected[0]) | quint8(expected[1]) << 8));
    // The last word lies in the zero tail.
    QCOMPARE(loaded.word(loaded.wordCount() - 1), quint16(0));
    QCOMPARE(loaded.word(loaded.wordCount()), quint16(0)); // past the image
}

QTEST_GUILESS_MAIN(TestFirmwareImage)
#include "tst_firmwareimage.moc"
