/*
 * Checks, row by row, the message a controller gives for a board error code. Each row names a
 * hardware model that createController uses to pick the driver, a 32-bit code and the expected
 * text. The code is passed to errorMessage as int, so values above 0x7FFFFFFF arrive negative.
 */
#include "comm/KRVController.h"
#include "controllers/CreateController.h"

#include <QTest>

using namespace krv;

class TestErrorMessages : public QObject
{
    Q_OBJECT

private slots:
    void messages_data();
    void messages();
};

void TestErrorMessages::messages_data()
{
    QTest::addColumn<QString>("model"); // picks the driver
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("text");

    const QString zelta = QStringLiteral("A410");
    const QString gateway = QStringLiteral("F932");
    const QString generic = QStringLiteral("B100");
    // Code 113 carries a signed detail in the code's high 16 bits, shown in place of %1. For
    // example, 0xFFFE0071 has low half 0x71 = 113 and high half 0xFFFE = -2.
    const QString fpga = QStringLiteral("Error Programming FPGA. Error Code %1\nPlease try again.");

    QTest::newRow("100") << zelta << 100u << "Error: Unsupported Command.";
    // Only the low 16 bits pick the message here: 0x00010064 has low half 0x64 = 100.
    QTest::newRow("100 with a high half") << gateway << 0x00010064u << "Error: Unsupported Command.";
    QTest::newRow("103") << generic << 103u << "Error: Command Failed";
    // Codes 110, 111 and 150 read differently per driver, down to one capital letter or a final
    // full stop, so each driver gets its own row.
    QTest::newRow("110 zelta") << zelta << 110u << "The Selected Device Does not work with this Loader Software";
    QTest::newRow("110 gateway") << gateway << 110u
                                 << "The Selected Device is not compatible with this Loader Software.";
    QTest::newRow("110 generic") << generic << 110u
                                 << "The Selected Device is not compatible with this Loader Software.";
    QTest::newRow("111 zelta")
        << zelta << 111u
        << "Error in Programming Sequence.\n\n Cycle Power on the board and retry the programming sequence.";
    QTest::newRow("111 generic")
        << generic << 111u
        << "Error in Programming Sequence.\n\n Cycle power on the board and retry the programming sequence.";
    QTest::newRow("112") << zelta << 112u << "Error in Programming Sequence.\n\n Please try again.";
    QTest::newRow("113 detail -2") << zelta << 0xFFFE0071u << fpga.arg(-2);
    QTest::newRow("113 detail 5") << gateway << 0x00050071u << fpga.arg(5);
    QTest::newRow("113 detail 0") << generic << 113u << fpga.arg(0);
    QTest::newRow("114") << zelta << 114u << "Buffer Size Error.\nPlease try again.";
    QTest::newRow("115") << zelta << 115u << "Error Writing Program Size and/or Checksum\nPlease try again.";
    QTest::newRow("116") << gateway << 116u << "Programming Checksum Error.\nPlease try again.";
    QTest::newRow("117") << generic << 117u << "Program Size Mismatch.\nPlease try again.";
    QTest::newRow("118") << zelta << 118u << "Download Incomplete Error.\nPlease try again.";
    QTest::newRow("150 zelta") << zelta << 150u << "Error: ODD Address detected.";
    QTest::newRow("150 gateway") << gateway << 150u << "Error: ODD Address detected.";
    QTest::newRow("150 generic") << generic << 150u << "Error: ODD Address detected";
    QTest::newRow("151") << gateway << 151u << "Error: Buffer Size Exceeded.";
    QTest::newRow("155") << zelta << 155u << "Error: Command Failed. Data Mismatch";
    // An unknown code is printed in upper-case hex without leading zeros, so 101 becomes 0x65.
    QTest::newRow("unknown 101") << zelta << 101u << "Device returned error code not recognized. (Code 0x65)";
    // The whole 32-bit value is printed, not its low half, so a high half is not lost from the
    // message.
    QTest::newRow("unknown, whole code shown")
        << generic << 0x12345678u << "Device returned error code not recognized. (Code 0x12345678)";
    // After the int cast, 0xFFFFFFFF reaches errorMessage as -1, yet the message must still show
    // all eight hex digits.
    QTest::newRow("all ones") << gateway << 0xFFFFFFFFu
                              << "Device returned error code not recognized. (Code 0xFFFFFFFF)";
}

void TestErrorMessages::messages()
{
    QFETCH(QString, model);
    QFETCH(quint32, code);
    QFETCH(QString, text);
    // The model text is the only field that varies between rows, so it alone picks the driver.
    const auto controller = createController({"127.0.0.2", "024B52000002", model.toStdString(), "127.0.0.1", "7.02"});
    QCOMPARE(QString::fromStdString(controller->errorMessage(int(code))), text);
}

QTEST_APPLESS_MAIN(TestErrorMessages)
#include "tst_errormessages.moc"
