#include "app/MainWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace krv;

namespace {

DeviceRecord record(const char* ip, const char* adapter, int modeNumber)
{
    return DeviceRecord{ip, "7.02", "024B52000002", "0123", "1.05", "A410", adapter,
                        modeNumber == 2 ? "BL" : "FW", modeNumber};
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowAtStart();
    void tableLayout();
    void rowColours_data();
    void rowColours();
    void cellsShowTheRecordInColumnOrder();
    void pressBelowLastRowClearsSelection();
    void closeButtonClosesTheWindow();

private:
    QTableWidget* table() const { return m_window->findChild<QTableWidget*>(QStringLiteral("deviceTable")); }
    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(QLatin1StringView(name)); }

    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindow::init()
{
    m_window = std::make_unique<MainWindow>();
}

void TestMainWindow::cleanup()
{
    m_window.reset();
}

void TestMainWindow::windowAtStart()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("KRV Device Manager (v7.02)"));
    QVERIFY(!m_window->windowIcon().isNull());
    QCOMPARE(m_window->size(), QSize(720, 560));
    QCOMPARE(table()->rowCount(), 0);

    const QList<std::pair<const char*, QString>> buttons{{"scanButton", QStringLiteral("Scan Network")},
                                                         {"autoIpButton", QStringLiteral("Auto-Assign IP")},
                                                         {"terminalButton", QStringLiteral("Terminal")},
                                                         {"closeButton", QStringLiteral("Close")}};
    for (const auto& [name, text] : buttons) {
        QVERIFY2(button(name), name);
        QCOMPARE(button(name)->text(), text);
    }
    QVERIFY(!button("terminalButton")->isEnabled());
    QVERIFY(button("scanButton")->isEnabled());

    auto* tabs = m_window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Boot Loader"));
    QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("firmwareConfigPanel"))->isHidden());
    QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("meridianixConfigPanel"))->isHidden());
}

void TestMainWindow::tableLayout()
{
    QTableWidget* devices = table();
    const QStringList headers{QStringLiteral("IP Address"), QStringLiteral("Firmware"), QStringLiteral("Serial Number"),
                              QStringLiteral("FPGA"),       QStringLiteral("Boot Loader"), QStringLiteral("Hardware"),
                              QStringLiteral("Adapter IP"), QStringLiteral("Mode")};
    const QList<int> widths{90, 70, 100, 50, 90, 73, 90, 60};
    QCOMPARE(devices->columnCount(), 8);
    for (int column = 0; column < 8; ++column) {
        QCOMPARE(devices->horizontalHeaderItem(column)->text(), headers[column]);
        if (column < 7) // the last column stretches
            QCOMPARE(devices->columnWidth(column), widths[column]);
    }
    QVERIFY(devices->horizontalHeader()->stretchLastSection());
    QCOMPARE(Qt::Alignment(devices->horizontalHeaderItem(7)->textAlignment()), Qt::AlignLeft | Qt::AlignVCenter);
    QVERIFY(devices->verticalHeader()->isHidden());
    QCOMPARE(devices->minimumWidth(),
             623 + 2 * devices->frameWidth() + devices->verticalScrollBar()->sizeHint().width());
    QCOMPARE(devices->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(devices->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(devices->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestMainWindow::rowColours_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<int>("modeNumber");
    QTest::addColumn<QColor>("colour"); // invalid: no background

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
    QTest::newRow("first octet differs") << "11.0.2.20" << "10.0.2.5" << 2 << blue;
}

void TestMainWindow::rowColours()
{
    QFETCH(QString, board);
    QFETCH(QString, adapter);
    QFETCH(int, modeNumber);
    QFETCH(QColor, colour);

    m_window->addDeviceRow(record(qPrintable(board), qPrintable(adapter), modeNumber));
    QCOMPARE(table()->rowCount(), 1);
    for (int column = 0; column < 8; ++column) {
        const QBrush background = table()->item(0, column)->background();
        if (colour.isValid()) {
            QCOMPARE(background.style(), Qt::SolidPattern);
            QCOMPARE(background.color(), colour);
        } else {
            QCOMPARE(background.style(), Qt::NoBrush);
        }
    }
}

void TestMainWindow::cellsShowTheRecordInColumnOrder()
{
    m_window->addDeviceRow(DeviceRecord{"192.168.1.20", "7.02", "024B52000002", "0123", "1.05", "A410",
                                        "192.168.1.5", "FW", 1});
    m_window->addDeviceRow(record("192.168.1.21", "192.168.1.5", 2));
    QCOMPARE(table()->rowCount(), 2);
    const QStringList expected{QStringLiteral("192.168.1.20"), QStringLiteral("7.02"), QStringLiteral("024B52000002"),
                               QStringLiteral("0123"),         QStringLiteral("1.05"), QStringLiteral("A410"),
                               QStringLiteral("192.168.1.5"),  QStringLiteral("FW")};
    for (int column = 0; column < 8; ++column) {
        const QTableWidgetItem* item = table()->item(0, column);
        QCOMPARE(item->text(), expected[column]);
        const Qt::Alignment alignment = column == 7 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
        QCOMPARE(Qt::Alignment(item->textAlignment()), alignment);
    }
    QCOMPARE(table()->item(1, 0)->text(), QStringLiteral("192.168.1.21")); // appended, not sorted
    QCOMPARE(table()->item(1, 7)->text(), QStringLiteral("BL"));
}

void TestMainWindow::pressBelowLastRowClearsSelection()
{
    m_window->addDeviceRow(record("192.168.2.20", "192.168.1.5", 1)); // another subnet: no controller is built
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QWidget* viewport = table()->viewport();

    const QRect firstRow = table()->visualRect(table()->model()->index(0, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, firstRow.center());
    QCOMPARE(table()->selectionModel()->selectedRows().size(), 1);
    QVERIFY(table()->currentIndex().isValid());

    const QPoint belowLastRow(firstRow.center().x(), firstRow.bottom() + 40);
    QVERIFY(!table()->indexAt(belowLastRow).isValid());
    QTest::mousePress(viewport, Qt::LeftButton, {}, belowLastRow);
    QVERIFY(table()->selectedItems().isEmpty());
    QVERIFY(!table()->currentIndex().isValid());
    QVERIFY(!button("terminalButton")->isEnabled());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, belowLastRow);
}

void TestMainWindow::closeButtonClosesTheWindow()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::mouseClick(button("closeButton"), Qt::LeftButton);
    QVERIFY(!m_window->isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
