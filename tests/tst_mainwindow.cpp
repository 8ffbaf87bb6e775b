/*
 * Checks the main window's fixed layout and its simplest behaviour, each test on a fresh window
 * that init builds and cleanup destroys. Most tests read state straight from widgets found by
 * object name through the table and button helpers. Rows are put in directly with addDeviceRow
 * rather than by scanning, so these tests do not depend on the scan flow. Only the
 * press-below-the-last-row test needs a board simulated on loopback, because selecting a row
 * starts a presence check whose answer is what enables Terminal.
 */
#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace krv;

namespace {

// Every field is fixed except IP, adapter and mode: a modeNumber of 2 gives the mode text "BL",
// and any other number gives "FW".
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
    void viewShowsTheModelsRows();
    void pressBelowLastRowClearsSelection();
    void closeButtonClosesTheWindow();

private:
    // Both helpers look the widget up by object name on every call, so they return null when no
    // child has that name.
    QTableView* table() const { return m_window->findChild<QTableView*>(QStringLiteral("deviceTable")); }
    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(QLatin1StringView(name)); }

    // Owned here so that cleanup can destroy the window after each test and init can build a new
    // one, so no selection or rows carry over.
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
    QCOMPARE(table()->model()->rowCount(), 0);

    const QList<std::pair<const char*, QString>> buttons{{"scanButton", QStringLiteral("Scan Network")},
                                                         {"autoIpButton", QStringLiteral("Auto-Assign IP")},
                                                         {"terminalButton", QStringLiteral("Terminal")},
                                                         {"closeButton", QStringLiteral("Close")}};
    // QVERIFY2 runs first, so a missing button fails with its name instead of crashing on the text
    // lookup that follows.
    for (const auto& [name, text] : buttons) {
        QVERIFY2(button(name), name);
        QCOMPARE(button(name)->text(), text);
    }
    // Terminal starts disabled because it needs a selected board that answered, and a fresh window
    // has neither.
    QVERIFY(!button("terminalButton")->isEnabled());
    QVERIFY(button("scanButton")->isEnabled());

    auto* tabs = m_window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Boot Loader"));
    // Both config panels already exist in a fresh window, but they are hidden.
    QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("firmwareConfigPanel"))->isHidden());
    QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("meridianixConfigPanel"))->isHidden());
}

void TestMainWindow::tableLayout()
{
    QTableView* devices = table();
    const QStringList headers{QStringLiteral("IP Address"), QStringLiteral("Firmware"), QStringLiteral("Serial Number"),
                              QStringLiteral("FPGA"),       QStringLiteral("Boot Loader"), QStringLiteral("Hardware"),
                              QStringLiteral("Adapter IP"), QStringLiteral("Mode")};
    // The eight widths sum to 623, the figure the minimum width below is built from; the last one,
    // 60, is never compared, because that column stretches.
    const QList<int> widths{90, 70, 100, 50, 90, 73, 90, 60};
    QCOMPARE(devices->model()->columnCount(), 8);
    for (int column = 0; column < 8; ++column) {
        QCOMPARE(devices->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
        if (column < 7) // the last column stretches
            QCOMPARE(devices->columnWidth(column), widths[column]);
    }
    QVERIFY(devices->horizontalHeader()->stretchLastSection());
    QCOMPARE(Qt::Alignment(devices->model()->headerData(7, Qt::Horizontal, Qt::TextAlignmentRole).toInt()),
             Qt::AlignLeft | Qt::AlignVCenter);
    QVERIFY(devices->verticalHeader()->isHidden());
    // 623 pixels of columns, plus a frame on each side, plus room for a vertical scroll bar's
    // hinted width.
    QCOMPARE(devices->minimumWidth(),
             623 + 2 * devices->frameWidth() + devices->verticalScrollBar()->sizeHint().width());
    QCOMPARE(devices->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(devices->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(devices->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestMainWindow::viewShowsTheModelsRows()
{
    // The texts and colours themselves are the model's (tst_devicetablemodel); the view shows that model.
    m_window->addDeviceRow(record("192.168.1.20", "192.168.1.5", 1));
    m_window->addDeviceRow(record("192.168.1.21", "192.168.1.5", 2));
    // The view must show the window's own model, found by name; row 1 was added with mode number
    // 2, and its colour is checked.
    QCOMPARE(table()->model(), m_window->findChild<QAbstractItemModel*>(QStringLiteral("deviceModel")));
    QCOMPARE(table()->model()->rowCount(), 2);
    QCOMPARE(table()->model()->index(1, 0).data().toString(), QStringLiteral("192.168.1.21"));
    QCOMPARE(table()->model()->index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(154, 154, 255));
}

void TestMainWindow::pressBelowLastRowClearsSelection()
{
    // A board that answers, so that selecting it enables Terminal: the press below must take that back.
    KRV_REQUIRE_ISOLATED_NETWORK();
    sim::BoardSimulator simulator;
    simulator.addBoard(test::zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    m_window->addDeviceRow(record("127.0.0.2", "127.0.0.1", 1));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QWidget* viewport = table()->viewport();

    // Column 1 is clicked rather than column 0; with row selection, any cell selects the whole
    // row.
    const QRect firstRow = table()->visualRect(table()->model()->index(0, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, firstRow.center());
    QVERIFY(m_window->operationRunner().waitUntilIdle(10000)); // the presence check
    QCOMPARE(table()->selectionModel()->selectedRows().size(), 1);
    QVERIFY(table()->currentIndex().isValid());
    QVERIFY(button("terminalButton")->isEnabled());

    // 40 pixels below the only row's bottom edge is empty viewport, which the next line confirms
    // before pressing.
    const QPoint belowLastRow(firstRow.center().x(), firstRow.bottom() + 40);
    QVERIFY(!table()->indexAt(belowLastRow).isValid());
    QTest::mousePress(viewport, Qt::LeftButton, {}, belowLastRow);
    // Checked between press and release, because the selection is cleared by the press alone.
    QVERIFY(table()->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(!table()->currentIndex().isValid());
    QVERIFY(!button("terminalButton")->isEnabled());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, belowLastRow);
}

void TestMainWindow::closeButtonClosesTheWindow()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::mouseClick(button("closeButton"), Qt::LeftButton);
    // With no operation running, Close hides the window at once.
    QVERIFY(!m_window->isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
