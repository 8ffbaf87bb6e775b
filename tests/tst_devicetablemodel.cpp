/*
 * Tests DeviceTableModel through its item-model interface alone. Each slot gets a fresh model from
 * init, watched by a QAbstractItemModelTester; cleanup destroys the tester before the model.
 * Records go in through addRecord, mostly built by the record helper. They are read back as cell
 * text, alignment, foreground and background brushes, tooltips and whole records. Later slots
 * drive row state through markMissing, clear and applyState with BoardState values, and count the
 * dataChanged signals that follow.
 */
#include "models/DeviceTableModel.h"
#include "protocol/Ipv4.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>
#include <QTest>

using namespace krv;

namespace {

// Only the board address, adapter address and mode number vary between records. The mode text
// follows the number: "BL" for 2 and "FW" for anything else, so mode 0 also reads "FW".
DeviceRecord record(const char* ip, const char* adapter, int modeNumber)
{
    return DeviceRecord{ip, "7.02", "024B52000002", "0123", "1.05", "A410", adapter,
                        modeNumber == 2 ? "BL" : "FW", modeNumber};
}

// A role that holds no brush yields a default QBrush, whose style is Qt::NoBrush; the tests take
// that to mean no colour at all.
QBrush brush(const DeviceTableModel& model, int row, int column, Qt::ItemDataRole role)
{
    return model.index(row, column).data(role).value<QBrush>();
}

} // namespace

// The found boards as the device table shows them, read from the model alone: no widget is involved. Every
// model here also runs under QAbstractItemModelTester, which fails the test on any inconsistent signal or
// index.
class TestDeviceTableModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void headers();
    void rowColours_data();
    void rowColours();
    void cellsShowTheRecordInColumnOrder();
    void missingBoardsAreGreyUntilCleared();
    void recordsComeBackWhole();
    void rowsFollowWhatOperationsLearn();
    void rowsOnAnotherNetworkSayWhy();

private:
    std::unique_ptr<DeviceTableModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestDeviceTableModel::init()
{
    m_model = std::make_unique<DeviceTableModel>();
    m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestDeviceTableModel::cleanup()
{
    // The tester is reset first, so it never holds a pointer to a model that has already been
    // destroyed.
    m_tester.reset();
    m_model.reset();
}

void TestDeviceTableModel::headers()
{
    const QStringList headers{"IP Address", "Firmware",  "Serial Number", "FPGA",
                              "Boot Loader", "Hardware", "Adapter IP",    "Mode"};
    // Besides the texts, only the Mode header's alignment is checked: left and vertically centred.
    QCOMPARE(m_model->columnCount(), 8);
    for (int column = 0; column < 8; ++column)
        QCOMPARE(m_model->headerData(column, Qt::Horizontal).toString(), headers[column]);
    QCOMPARE(Qt::Alignment(m_model->headerData(7, Qt::Horizontal, Qt::TextAlignmentRole).toInt()),
             Qt::AlignLeft | Qt::AlignVCenter);
}

void TestDeviceTableModel::rowColours_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<int>("modeNumber");
    QTest::addColumn<QColor>("colour"); // invalid: no background

    // Green marks firmware and lavender marks boot loader on the adapter's subnet. Blue marks any
    // mode off that subnet. Mode 0 on the subnet gets no background.
    const QColor green(119, 221, 119);
    const QColor lavender(154, 154, 255);
    const QColor blue(61, 139, 255);
    QTest::newRow("same subnet, firmware") << "192.168.1.20" << "192.168.1.5" << 1 << green;
    QTest::newRow("same subnet, boot loader") << "192.168.1.20" << "192.168.1.5" << 2 << lavender;
    QTest::newRow("same subnet, other mode") << "192.168.1.20" << "192.168.1.5" << 0 << QColor();
    QTest::newRow("other subnet, firmware") << "192.168.2.20" << "192.168.1.5" << 1 << blue;
    QTest::newRow("other subnet, boot loader") << "192.168.2.20" << "192.168.1.5" << 2 << blue;
    // The test always compares the first three octets, whatever the adapter's real mask (here /16).
    QTest::newRow("other /24 inside a /16") << "10.0.1.20" << "10.0.2.5" << 1 << blue;
    // A differing first octet is off the subnet too, and blue wins over the boot loader's
    // lavender.
    QTest::newRow("first octet differs") << "11.0.2.20" << "10.0.2.5" << 2 << blue;
}

void TestDeviceTableModel::rowColours()
{
    QFETCH(QString, board);
    QFETCH(QString, adapter);
    QFETCH(int, modeNumber);
    QFETCH(QColor, colour);

    // The qPrintable buffers live until the end of this statement, which is long enough for record
    // to build its DeviceRecord from them.
    m_model->addRecord(record(qPrintable(board), qPrintable(adapter), modeNumber));
    QCOMPARE(m_model->rowCount(), 1);
    // Every column of the row must carry the same background, not just the first.
    for (int column = 0; column < 8; ++column) {
        const QBrush background = brush(*m_model, 0, column, Qt::BackgroundRole);
        if (colour.isValid()) {
            QCOMPARE(background.style(), Qt::SolidPattern);
            QCOMPARE(background.color(), colour);
        } else {
            QCOMPARE(background.style(), Qt::NoBrush);
        }
    }
}

void TestDeviceTableModel::cellsShowTheRecordInColumnOrder()
{
    // Built field by field so each value lands in a known column; the expected texts below follow
    // the same order, without the mode number.
    m_model->addRecord(DeviceRecord{"192.168.1.20", "7.02", "024B52000002", "0123", "1.05", "A410", "192.168.1.5",
                                    "FW", 1});
    m_model->addRecord(record("192.168.1.21", "192.168.1.5", 2));
    QCOMPARE(m_model->rowCount(), 2);
    const QStringList expected{"192.168.1.20", "7.02", "024B52000002", "0123", "1.05", "A410", "192.168.1.5", "FW"};
    for (int column = 0; column < 8; ++column) {
        const QModelIndex cell = m_model->index(0, column);
        QCOMPARE(cell.data().toString(), expected[column]);
        // Every data cell is centred except Mode, which is left aligned like its header.
        const Qt::Alignment alignment = column == 7 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
        QCOMPARE(Qt::Alignment(cell.data(Qt::TextAlignmentRole).toInt()), alignment);
    }
    QCOMPARE(m_model->index(1, 0).data().toString(), "192.168.1.21"); // appended, not sorted
    QCOMPARE(m_model->index(1, 7).data().toString(), "BL");
}

void TestDeviceTableModel::missingBoardsAreGreyUntilCleared()
{
    m_model->addRecord(record("192.168.1.20", "192.168.1.5", 1));
    m_model->addRecord(record("192.168.1.21", "192.168.1.5", 1));
    // The spy starts after both rows are added, so only the markMissing calls are counted.
    QSignalSpy changes(m_model.get(), &QAbstractItemModel::dataChanged);
    m_model->markMissing(1);
    m_model->markMissing(1); // already grey: no second change
    m_model->markMissing(5); // no such row
    QCOMPARE(changes.size(), 1);
    // The one change covers the whole row, from column 0 to column 7.
    QCOMPARE(changes[0][0].toModelIndex(), m_model->index(1, 0));
    QCOMPARE(changes[0][1].toModelIndex(), m_model->index(1, 7));
    for (int column = 0; column < 8; ++column) {
        // Every cell of row 1 gets a solid grey foreground, while row 0 has no foreground brush at
        // all.
        QCOMPARE(brush(*m_model, 1, column, Qt::ForegroundRole).color(), QColor(176, 176, 176));
        QCOMPARE(brush(*m_model, 1, column, Qt::ForegroundRole).style(), Qt::SolidPattern);
        QCOMPARE(brush(*m_model, 0, column, Qt::ForegroundRole).style(), Qt::NoBrush);
    }
    // The row keeps its background colour; only the text turns grey.
    QCOMPARE(brush(*m_model, 1, 0, Qt::BackgroundRole).color(), QColor(119, 221, 119));
    QVERIFY(m_model->isMissing(1));
    QVERIFY(!m_model->isMissing(0));

    // Clearing drops the missing marks along with the rows. A new record in row 0, even one with
    // the address of the row marked before, starts out not missing.
    m_model->clear();
    QCOMPARE(m_model->rowCount(), 0);
    m_model->addRecord(record("192.168.1.21", "192.168.1.5", 1));
    QVERIFY(!m_model->isMissing(0));
    QCOMPARE(brush(*m_model, 0, 0, Qt::ForegroundRole).style(), Qt::NoBrush);
}

void TestDeviceTableModel::recordsComeBackWhole()
{
    // Fields the table does not show (the mode number) and texts that would not survive a round trip
    // through cell texts both come back as they went in.
    const DeviceRecord odd{"10.0.0.7", "", "serial with spaces ", "0123", "1.05", "B100", "10.0.0.1", "??", 7};
    m_model->addRecord(odd);
    // Read back with record rather than through cells, so the mode number, which no column shows,
    // and the serial's trailing space are both checked.
    const DeviceRecord back = m_model->record(0);
    QCOMPARE(back.ipAddress, odd.ipAddress);
    QCOMPARE(back.serialNumber, odd.serialNumber);
    QCOMPARE(back.hardware, odd.hardware);
    QCOMPARE(back.mode, odd.mode);
    QCOMPARE(back.modeNumber, 7);
    QCOMPARE(m_model->record(1).ipAddress, std::string()); // past the last row: an empty record
    QCOMPARE(m_model->record(-1).ipAddress, std::string());
}

void TestDeviceTableModel::rowsFollowWhatOperationsLearn()
{
    DeviceTableModel& model = *m_model; // watched by the model tester
    model.addRecord(record("192.168.1.20", "192.168.1.5", DeviceRecord::BootLoaderRunning));
    // This one index into the Mode cell is reused for every check below, so row 0 must stay in
    // place through all the applyState calls.
    const QModelIndex mode = model.index(0, DeviceTableModel::ModeColumn);
    QSignalSpy changed(&model, &DeviceTableModel::dataChanged);

    // Rebooted into its new firmware.
    BoardState running;
    running.mode = BoardState::Mode::Firmware;
    running.firmware = QStringLiteral("3.50");
    model.applyState(0, running);
    // One dataChanged signal for the whole update, even though both the mode and the firmware
    // change.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(mode.data().toString(), QString("FW"));
    QCOMPARE(model.index(0, DeviceTableModel::FirmwareColumn).data().toString(), QString("3.50"));
    // The mode number is rewritten along with the mode text.
    QCOMPARE(model.record(0).modeNumber, int(DeviceRecord::FirmwareRunning));

    // A download cut short: named until a flash completes, also while the board answers again.
    BoardState cut;
    cut.mode = BoardState::Mode::BootLoader;
    cut.image = BoardState::Image::Partial;
    model.applyState(0, cut);
    QCOMPARE(mode.data().toString(), QString("BL (incomplete)"));
    QCOMPARE(mode.data(Qt::ToolTipRole).toString(), partialImageNotice());
    // A state with only a mode, its image left unset, keeps the partial-image mark; only
    // Image::Complete clears it, along with the tooltip.
    model.applyState(0, BoardState{.mode = BoardState::Mode::BootLoader});
    QVERIFY(model.holdsPartialImage(0));
    model.applyState(0, BoardState{.mode = BoardState::Mode::BootLoader, .image = BoardState::Image::Complete});
    QCOMPARE(mode.data().toString(), QString("BL"));
    QVERIFY(mode.data(Qt::ToolTipRole).isNull());

    // An address the board confirmed, and a board gone.
    model.applyState(0, BoardState{.newAddress = ipv4::parse("192.168.1.77")});
    QCOMPARE(model.record(0).ipAddress, std::string("192.168.1.77"));
    // Missing turns the row grey but leaves the mode text as last known, "BL".
    model.applyState(0, BoardState{.mode = BoardState::Mode::Missing});
    QVERIFY(model.isMissing(0));
    QCOMPARE(mode.data().toString(), QString("BL"));

    // Nothing learned, nothing changed; a row that does not exist is left alone.
    const DeviceRecord before = model.record(0);
    // A default BoardState carries nothing to apply. Row 5 does not exist, so the firmware state
    // is dropped, and row 0 keeps its mode and firmware.
    model.applyState(0, BoardState{});
    model.applyState(5, running);
    QCOMPARE(model.record(0).mode, before.mode);
    QCOMPARE(model.record(0).firmware, before.firmware);
}

void TestDeviceTableModel::rowsOnAnotherNetworkSayWhy()
{
    DeviceTableModel& model = *m_model; // watched by the model tester
    model.addRecord(record("10.1.2.3", "192.168.1.5", DeviceRecord::FirmwareRunning));
    model.addRecord(record("192.168.1.20", "192.168.1.5", DeviceRecord::FirmwareRunning));
    const QModelIndex blue = model.index(0, DeviceTableModel::HardwareColumn);
    const QString why = blue.data(Qt::ToolTipRole).toString();
    QVERIFY2(why.contains("192.168.1.5") && why.contains("10.1.2.3") && why.contains("Set New IP Addr") &&
                 why.contains("no board is selected"),
             qPrintable(why));
    // The same text is offered to assistive tools as the accessible description.
    QCOMPARE(blue.data(Qt::AccessibleDescriptionRole).toString(), why);
    // A row on the adapter's network has no tooltip.
    QVERIFY(model.index(1, 0).data(Qt::ToolTipRole).isNull());
}

QTEST_GUILESS_MAIN(TestDeviceTableModel)
#include "tst_devicetablemodel.moc"
