// Every datagram layout pinned to bytes written out by hand from the boards' command tables and their worked
// examples. The expected side never uses the program's constants or encoders: a code, key, offset or mark
// that is wrong by one bit in the program makes a row here fail.

#include "protocol/BootLoaderPacket.h"
#include "protocol/FirmwareConfigPacket.h"
#include "protocol/FlashPacket.h"
#include "protocol/FpgaPacket.h"
#include "protocol/GatewayConfigPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "protocol/LogPacket.h"
#include "protocol/Protocol.h"
#include "protocol/ReadFlashPacket.h"

#include <QTest>

#include <array>

using namespace krv;

namespace {

// Hex text with any separators (spaces, |) between the bytes.
QByteArray hex(const char* text)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces and bars only
    // group the bytes for the reader.
    return QByteArray::fromHex(QByteArray(text));
}

QByteArray zeros(int count)
{
    return QByteArray(count, '\0');
}

QByteArray padding(int count) // FF bytes, as unused places are filled
{
    return QByteArray(count, '\xFF');
}

// The magic every request and reply starts with.
constexpr quint32 kMagic = protocol::kPacketMagic;

// The worked example of the identify reply: board 192.168.1.20, model A410, firmware 7.02, FPGA 0123,
// boot loader 1.05, MAC 02:4B:52:01:01:14, boot loader running.
const char* const kIdentifyExample =
    "BB 21 43 AA | 91 90 00 40 | C0 A8 01 14 | 02 07 10 A4 | 00 00 00 00 | 05 01 23 01 | 02 4B 52 01 01 14 | AA 55";

} // namespace

class TestGoldenBytes : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void boardReplies_data();
    void boardReplies();
    void identifyReplyFields_data();
    void identifyReplyFields();
    void configurationReply();
    void readFlashReplyWords_data();
    void readFlashReplyWords();
    void replyFrame();
};

// What the program sends, built with its own encoders and its own constants as arguments, against the bytes
// the boards expect.
void TestGoldenBytes::requests_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    const std::array<quint16, 2> twoWords{0x1234, 0xBEEF};
    const QList<WORD> pins{0x8003, 0xFFFF, 0x000C, 0x0021, 0x0022};

    // Twelve bytes: the magic, command code 0x9091 as 91 90 00 00, and an empty value word.
    QTest::newRow("identify") << identify::request() << hex("BB 21 43 AA | 91 90 00 00 | 00 00 00 00");
    QTest::newRow("set address 192.168.1.95")
        << ipassign::request(kMagic, ipv4::parse("192.168.1.95"))
        << hex("BB 21 43 AA | CC 90 00 00 | 55 CC AA FF | C0 A8 01 5F") + zeros(16);
    QTest::newRow("switch to boot loader")
        << bootloader::switchRequest(kMagic) << hex("BB 21 43 AA | A9 90 00 00 | 00 00 00 00");
    QTest::newRow("reboot") << bootloader::rebootRequest(kMagic) << hex("BB 21 43 AA | A4 90 00 00 | 99 EF CD AB");
    QTest::newRow("EtherCAT loopback") << bootloader::loopbackRequest(kMagic)
                                       << hex("BB 21 43 AA | AA B1 00 00 | 00 00 00 00");

    // Flash download: an A410 image of 514 words, checksum 0102ABCD, date code 64 (Mar 5 2025).
    QTest::newRow("flash start") << flash::start(kMagic, 0x5AC35AC3, 514, 0x0102ABCD, 64)
                                 << hex("BB 21 43 AA | 94 90 00 00 | C3 5A C3 5A | 02 02 00 00 | CD AB 02 01 | "
                                        "40 00 00 00") +
                                        zeros(8);
    // A 16-byte header, the two words as 34 12 EF BE, then 508 FF bytes for 254 unused word
    // places: 528 bytes in all.
    QTest::newRow("flash block 3 with 2 words")
        << flash::block(kMagic, 3, twoWords)
        << hex("BB 21 43 AA | 97 90 00 00 | 03 00 00 00 | 02 00 00 00 | 34 12 EF BE") + padding(508);
    // Version 0x313 as 13 03 00 00; the end request is 12 bytes.
    QTest::newRow("flash end, version 3.13")
        << flash::end(kMagic, 0x313) << hex("BB 21 43 AA | 99 90 00 00 | 13 03 00 00");

    // FPGA download: the target codes as the boot loader panel passes them.
    QTest::newRow("FPGA start, fast, 1024 bytes")
        << fpga::startRequest(kMagic, fpga::kFastTarget, 1024)
        << hex("BB 21 43 AA | AE 90 00 00 | C3 5A C3 5A | 00 04 00 00") + zeros(16);
    // The slow target gets a size word of zero whatever size is passed.
    QTest::newRow("FPGA start, slow: no size")
        << fpga::startRequest(kMagic, fpga::kSlowTarget, 1024)
        << hex("BB 21 43 AA | AE 90 00 00 | 23 01 D1 5A | 00 00 00 00") + zeros(16);
    // 600 = 0x258 as 58 02 00 00.
    QTest::newRow("FPGA start, slow with size, 600 bytes")
        << fpga::startRequest(kMagic, fpga::kSlowTargetSized, 600)
        << hex("BB 21 43 AA | AE 90 00 00 | 86 07 39 00 | 58 02 00 00") + zeros(16);
    // Block number and byte count are separate words; the 512-byte payload follows unchanged, here
    // 61 62 63 and 509 FF bytes.
    QTest::newRow("FPGA data, block 2 holding 3 bytes")
        << fpga::dataRequest(kMagic, 2, 3, QByteArray("abc") + padding(509))
        << hex("BB 21 43 AA | B8 90 00 00 | 02 00 00 00 | 03 00 00 00 | 61 62 63") + padding(509);
    QTest::newRow("FPGA finish") << fpga::finishRequest(kMagic) << hex("BB 21 43 AA | C2 90 00 00") + zeros(24);

    QTest::newRow("configuration read") << fwconfig::readRequest(kMagic)
                                        << hex("BB 21 43 AA | E7 90 00 00 | 00 00 00 00");
    QTest::newRow("configuration save") << fwconfig::saveRequest(kMagic)
                                        << hex("BB 21 43 AA | E5 90 00 00 | 00 00 00 00");
    // Five pins as 16-bit words from byte 8 (0x8003 as 03 80), zeros up to byte 72, the options
    // byte there, then 7 zeros: 80 bytes.
    QTest::newRow("configuration write, options 05")
        << fwconfig::writeMessage(kMagic, pins, 0x05)
        << hex("BB 21 43 AA | E9 90 00 00 | 03 80 FF FF 0C 00 21 00 22 00") + zeros(54) + hex("05") + zeros(7);

    // The selector word tells the mask (1) from the gateway address (0); the address follows in
    // dotted order.
    QTest::newRow("gateway mask 255.255.255.0")
        << gwconfig::setAddressRequest(kMagic, gwconfig::kSelectMask, ipv4::parse("255.255.255.0"))
        << hex("BB 21 43 AA | 12 91 00 00 | 01 00 00 00 | FF FF FF 00") + zeros(16);
    QTest::newRow("gateway address 192.168.1.1")
        << gwconfig::setAddressRequest(kMagic, gwconfig::kSelectGateway, ipv4::parse("192.168.1.1"))
        << hex("BB 21 43 AA | 12 91 00 00 | 00 00 00 00 | C0 A8 01 01") + zeros(16);
    // 80 bytes again, with the mode byte at offset 72.
    QTest::newRow("gateway mode on") << gwconfig::writeDeviceRequest(kMagic, 1)
                                     << hex("BB 21 43 AA | 1C 91 00 00") + zeros(64) + hex("01") + zeros(7);
    QTest::newRow("gateway network read") << gwconfig::readRequest(kMagic, gwconfig::kReadNetworkCommand)
                                          << hex("BB 21 43 AA | 17 91 00 00 | 00 00 00 00");
    QTest::newRow("gateway device read") << gwconfig::readRequest(kMagic, gwconfig::kReadDeviceCommand)
                                         << hex("BB 21 43 AA | 21 91 00 00 | 00 00 00 00");
    // Word 8 is the first word (256 as 00 01 00 00) and word 12 the count, 256, which
    // readFirstWords in the gateway test also requires.
    QTest::newRow("read flash, 256 words from word 256")
        << readflash::request(kMagic, 256) << hex("BB 21 43 AA | 9C 90 00 00 | 00 01 00 00 | 00 01 00 00") + zeros(16);

    QTest::newRow("log request") << debuglog::request() << hex("BB 21 43 AA | F9 90 00 00 | 55 CC AA FF");
}

void TestGoldenBytes::requests()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    // Comparing spaced hex text makes a failure print both sides byte by byte.
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

// What the simulated boards send, built with the encoders the protocol headers give the board side.
void TestGoldenBytes::boardReplies_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    // Placed at: address at byte 8, firmware 0x0702 at 12 as 02 07, model at 14 as 10 A4, boot
    // loader at 20, FPGA at 22, MAC at 24, mode mark at 30; bytes 16 to 19 stay zero.
    identify::Reply example;
    example.address = ipv4::parse("192.168.1.20");
    example.model = 0xA410;
    example.firmwareVersion = 0x0702;
    example.fpgaVersion = 0x0123;
    example.bootLoaderVersion = 0x0105;
    example.mac = {0x02, 0x4B, 0x52, 0x01, 0x01, 0x14};
    example.modeMark = {0xAA, 0x55};
    const std::array<quint16, 2> twoWords{0x1111, 0x2222};

    QTest::newRow("identify, worked example") << identify::encode(example) << hex(kIdentifyExample);
    QTest::newRow("configuration read reply")
        << fwconfig::readReply(kMagic, {0x8003, 0xFFFF, 0x000C, 0x0021, 0x0022}, 0x05)
        << hex("BB 21 43 AA | E7 90 00 40 | 03 80 FF FF 0C 00 21 00 22 00") + zeros(54) + hex("05") + zeros(7);
    QTest::newRow("gateway network reply")
        << gwconfig::networkReply(kMagic, ipv4::parse("255.255.255.0"), ipv4::parse("192.168.1.1"))
        << hex("BB 21 43 AA | 17 91 00 40 | FF FF FF 00 | C0 A8 01 01") + zeros(16);
    QTest::newRow("gateway device reply, mode 2")
        << gwconfig::deviceReply(kMagic, 2) << hex("BB 21 43 AA | 21 91 00 40") + zeros(64) + hex("02") + zeros(7);
    QTest::newRow("read flash reply, 2 words")
        << readflash::reply(kMagic, 2, twoWords)
        << hex("BB 21 43 AA | 9C 90 00 40 | 00 00 00 00 | 02 00 00 00 | 11 11 22 22") + zeros(508);
    // 8 zero bytes, a little-endian length word (5), then the text without a terminator: 15 bytes.
    QTest::newRow("log datagram") << debuglog::datagram("boot\n") << zeros(8) + hex("05 00 | 62 6F 6F 74 0A");
    QTest::newRow("short log datagram, zero-filled to 15 bytes")
        << debuglog::datagram("A") << zeros(8) + hex("01 00 | 41") + zeros(4);
    // A reply keeps the request code and sets its fourth byte to 40; the error reply at the end
    // sets 60 instead.
    QTest::newRow("acknowledgement") << protocol::acknowledgement(kMagic, 0x9097)
                                     << hex("BB 21 43 AA | 97 90 00 40 | 00 00 00 00");
    // kFinishBusy puts 0x100 in the value word, kFinishDone 0.
    QTest::newRow("acknowledgement, FPGA still busy") << protocol::acknowledgement(kMagic, 0x90C2, fpga::kFinishBusy)
                                                      << hex("BB 21 43 AA | C2 90 00 40 | 00 01 00 00");
    QTest::newRow("acknowledgement, FPGA done") << protocol::acknowledgement(kMagic, 0x90C2, fpga::kFinishDone)
                                                << hex("BB 21 43 AA | C2 90 00 40 | 00 00 00 00");
    // 110 = 0x6E in the value word.
    QTest::newRow("error reply 110") << protocol::errorReply(kMagic, 0x9094, 110)
                                     << hex("BB 21 43 AA | 94 90 00 60 | 6E 00 00 00");
}

void TestGoldenBytes::boardReplies()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

// The identify reply read field by field into the table's texts. Each row changes the bytes of one field, so
// that an offset or a shift that is wrong shows in the text that field fills.
void TestGoldenBytes::identifyReplyFields_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("record"); // ip, firmware, serial, fpga, boot loader, hardware, mode, mode number

    QTest::newRow("worked example") << hex(kIdentifyExample)
                                    << QStringList{"192.168.1.20", "7.02", "024B52010114", "0123",
                                                   "1.05",         "A410", "BL",           "2"};
    // The firmware pair 05 0A reads as "A.05", the high byte as one hex digit and the low byte as
    // two; FPGA CD AB reads "ABCD", hardware E4 00 reads "00E4", and the reversed mark 55 AA gives
    // FW, mode 1.
    QTest::newRow("firmware running: marks reversed")
        << hex("BB 21 43 AA | 91 90 00 40 | 0A 00 00 07 | 05 0A E4 00 | FF FF FF FF | 00 00 CD AB | "
               "AA BB CC DD EE FF | 55 AA")
        << QStringList{"10.0.0.7", "A.05", "AABBCCDDEEFF", "ABCD", "0.00", "00E4", "FW", "1"};
    // Bytes 16 to 19 are all FF and appear in no text; the boot loader pair 13 02 reads "2.13".
    QTest::newRow("field not interpreted: all ones, nothing leaks")
        << hex("BB 21 43 AA | 91 90 00 40 | 7F 00 00 01 | 00 00 32 F9 | FF FF FF FF | 13 02 00 00 | "
               "00 00 00 00 00 01 | 00 00")
        << QStringList{"127.0.0.1", "0.00", "000000000001", "0000", "2.13", "F932", "FW", "1"};
    // Only AA 55 in both mark bytes gives BL; AA followed by 00 counts as firmware.
    QTest::newRow("only the first mark byte")
        << hex("BB 21 43 AA | 91 90 00 40") + zeros(22) + hex("AA 00")
        << QStringList{"0.0.0.0", "0.00", "000000000000", "0000", "0.00", "0000", "FW", "1"};
}

void TestGoldenBytes::identifyReplyFields()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, record);
    QCOMPARE(reply.size(), 32);

    const DeviceRecord found = identify::toRecord(identify::decode(protocol::PacketView(reply)), "10.1.1.1");
    const QStringList texts{QString::fromStdString(found.ipAddress),    QString::fromStdString(found.firmware),
                            QString::fromStdString(found.serialNumber), QString::fromStdString(found.fpga),
                            QString::fromStdString(found.bootLoader),   QString::fromStdString(found.hardware),
                            QString::fromStdString(found.mode),         QString::number(found.modeNumber)};
    QCOMPARE(texts, record);
    QCOMPARE(found.adapterIp, std::string("10.1.1.1"));
}

void TestGoldenBytes::configurationReply()
{
    // Pins EStop1 3 active low, EStop2 unassigned, KeyLock 12, LEDs 33 and 34; options 05. Byte 18 onwards up
    // to the options byte is noise that must not be read as a pin.
    const QByteArray reply = hex("BB 21 43 AA | E7 90 00 40 | 03 80 FF FF 0C 00 21 00 22 00") + QByteArray(54, 'z') +
                             hex("05") + QByteArray(7, 'z');
    // 80 bytes, like the configuration read reply: pins at bytes 8 to 17, options at byte 72.
    QCOMPARE(reply.size(), 80);
    const fwconfig::Config config = fwconfig::decode(protocol::PacketView(reply));
    QCOMPARE(config.pins, (QList<WORD>{0x8003, 0xFFFF, 0x000C, 0x0021, 0x0022}));
    QCOMPARE(config.options, quint8(0x05));
}

// The comparable words are the least of the count at byte 12, the 256 a reply holds, and the words
// the datagram actually carries.
void TestGoldenBytes::readFlashReplyWords_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("comparable");

    QTest::newRow("2 words announced") << hex("BB 21 43 AA | 9C 90 00 40 | 00 00 00 00 | 02 00 00 00 | 11 11 22 22") +
                                              zeros(508)
                                       << 2;
    QTest::newRow("256 announced") << hex("BB 21 43 AA | 9C 90 00 40 | 00 00 00 00 | 00 01 00 00") + zeros(512) << 256;
    // 0x101 = 257 announced, capped at 256.
    QTest::newRow("more than a reply holds")
        << hex("BB 21 43 AA | 9C 90 00 40 | 00 00 00 00 | 01 01 00 00") + zeros(512) << 256;
    // 16 announced, but the 6 bytes after the header give 3 words.
    QTest::newRow("more than the datagram carries")
        << hex("BB 21 43 AA | 9C 90 00 40 | 00 00 00 00 | 10 00 00 00 | 11 11 22 22 33 33") << 3;
    // The count is read from byte 12 only; a 2 at byte 8 gives 0.
    QTest::newRow("count in the wrong field")
        << hex("BB 21 43 AA | 9C 90 00 40 | 02 00 00 00 | 00 00 00 00") + zeros(512) << 0;
}

void TestGoldenBytes::readFlashReplyWords()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, comparable);
    QCOMPARE(readflash::comparableWords(protocol::PacketView(reply)), comparable);
}

// BB 21 43 AA reads as the little-endian 0xAA4321BB; 71 00 FE FF is 0xFFFE0071, whose low half
// 0x71 = 113 and high half 0xFFFE is -2 as a signed 16-bit number. errorCode and successCode put
// 0x6000 and 0x4000 over the request code 0x90AE.
void TestGoldenBytes::replyFrame()
{
    // An error reply to the FPGA start with error 113, detail -2.
    const QByteArray bytes = hex("BB 21 43 AA | AE 90 00 60 | 71 00 FE FF"); // a view does not own its bytes
    const protocol::PacketView error(bytes);
    QCOMPARE(error.magic(), 0xAA4321BBu);
    QCOMPARE(error.code(), 0x600090AEu);
    QCOMPARE(error.value(), 0xFFFE0071u);
    QCOMPARE(protocol::errorCode(fpga::kStartCommand), error.code());
    QCOMPARE(protocol::successCode(fpga::kStartCommand), 0x400090AEu);
}

// These tests only build and parse bytes, so no application object is created.
QTEST_APPLESS_MAIN(TestGoldenBytes)
#include "tst_goldenbytes.moc"
