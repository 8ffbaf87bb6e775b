#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "models/DeviceTableModel.h"
#include "models/TableText.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "support/Widgets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// A CSV reader written from the format's rules, independent of the writer: fields separated by commas,
// records by CR LF (a lone LF is accepted too), a quoted field may hold commas, line breaks and doubled
// quotes. Null when the text is not well-formed CSV.
std::optional<QList<QStringList>> readCsv(const QString& text)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool fieldWasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            if (!field.isEmpty() || fieldWasQuoted)
                return std::nullopt; // a quote inside an unquoted field
            quoted = fieldWasQuoted = true;
        } else if (c == u',') {
            record.append(field);
            field.clear();
            fieldWasQuoted = false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n'))
                return std::nullopt;
            if (c == u'\r')
                ++i;
            record.append(field);
            records.append(record);
            record.clear();
            field.clear();
            fieldWasQuoted = false;
        } else {
            if (fieldWasQuoted)
                return std::nullopt; // text after a closing quote
            field += c;
        }
    }
    if (quoted)
        return std::nullopt;
    if (!field.isEmpty() || !record.isEmpty() || fieldWasQuoted) {
        record.append(field);
        records.append(record);
    }
    return records;
}

QList<QStringList> cellsOf(const QAbstractItemModel& model)
{
    QList<QStringList> rows;
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column)
        headers.append(model.headerData(column, Qt::Horizontal).toString());
    rows.append(headers);
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells.append(model.data(model.index(row, column)).toString());
        rows.append(cells);
    }
    return rows;
}

} // namespace

// The device table handed on: the selected row to the clipboard, every row to a CSV file that a CSV reader
// reads back into the table's cells.
class TestTableExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void csvReadsBackIntoTheCells_data();
    void csvReadsBackIntoTheCells();
    void exportAndCopyFromTheWindow();
    void exportCancelledOrUnwritable();

private:
    void scanBoards(MainWindow& window);
};

void TestTableExport::csvReadsBackIntoTheCells_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("plain") << QStringList{"127.0.0.2", "7.02", "A410"};
    QTest::newRow("comma") << QStringList{"a,b", "c"};
    QTest::newRow("quotes") << QStringList{"say \"hi\"", "\"", "\"\""};
    QTest::newRow("line breaks") << QStringList{"two\nlines", "cr\r\nlf", "lone\rcr"};
    QTest::newRow("empty and spaces") << QStringList{"", " padded ", ""};
    QTest::newRow("not ASCII") << QStringList{QString::fromUtf8("Schaltschrank Gr\xC3\xBC\x6E"), "\xE2\x82\xAC"};
}

// Whatever a cell holds, the CSV reads back into the same cells, headers first.
void TestTableExport::csvReadsBackIntoTheCells()
{
    QFETCH(QStringList, cells);
    QStandardItemModel model(2, int(cells.size()));
    QStringList headers;
    for (qsizetype column = 0; column < cells.size(); ++column) {
        headers.append(QStringLiteral("head, %1").arg(column));
        model.setItem(0, int(column), new QStandardItem(cells.at(column)));
        model.setItem(1, int(column), new QStandardItem(QStringLiteral("second %1").arg(column)));
    }
    model.setHorizontalHeaderLabels(headers);
    const QString csv = tabletext::csv(model);
    QVERIFY(csv.endsWith(QStringLiteral("\r\n")));
    const std::optional<QList<QStringList>> read = readCsv(csv);
    QVERIFY2(read, qPrintable(csv));
    QCOMPARE(*read, cellsOf(model));

    // The row as tab-separated text stays one line of as many fields as cells.
    const QString row = tabletext::tabSeparatedRow(model, 0);
    QVERIFY(!row.contains(u'\n') && !row.contains(u'\r'));
    QCOMPARE(row.split(u'\t').size(), cells.size());
}

void TestTableExport::scanBoards(MainWindow& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(buttonOf(window, "scanButton"), Qt::LeftButton);
    QVERIFY(window.operationRunner().waitUntilIdle(10000));
}

void TestTableExport::exportAndCopyFromTheWindow()
{
    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    simulator.addBoard(zeltaBoard("127.0.0.2"));
    simulator.addBoard(zeltaBoard("127.0.0.3", 0xA667, BoardMode::BootLoader));
    simulator.addBoard(gatewayBoard("127.0.0.4"));
    KRV_START_SIMULATOR(simulator);
    MainWindow window;
    scanBoards(window);
    auto* table = window.findChild<QTableView*>("deviceTable");
    const QAbstractItemModel& model = *table->model();
    QCOMPARE(model.rowCount(), 3);

    // The table's context menu holds the two actions.
    QCOMPARE(table->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList texts;
    for (const QAction* action : table->actions())
        texts.append(action->text());
    QCOMPARE(texts, (QStringList{"Copy", "Export..."}));

    QTemporaryDir dir;
    const QString path = dir.filePath("devices.csv");
    dialogs.chooseFileNext(path);
    window.findChild<QAction*>("exportTableAction")->trigger();
    QCOMPARE(dialogs.fileRequests().size(), 1);
    QCOMPARE(dialogs.fileRequests().constFirst().mode, UserDialogs::FileRequest::Mode::Save);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes); // UTF-8
    const std::optional<QList<QStringList>> read = readCsv(QString::fromUtf8(bytes));
    QVERIFY(read);
    QCOMPARE(*read, cellsOf(model));
    QCOMPARE(read->constFirst().constFirst(), QStringLiteral("IP Address"));

    // Copy: nothing selected, nothing to copy; then the selected row, tab-separated.
    QAction* copy = window.findChild<QAction*>("copyRowAction");
    QVERIFY(!copy->isEnabled());
    QApplication::clipboard()->setText("untouched");
    table->selectRow(1);
    QVERIFY(window.operationRunner().waitUntilIdle(10000));
    QVERIFY(copy->isEnabled());
    copy->trigger();
    QCOMPARE(QApplication::clipboard()->text().split(u'\t'), cellsOf(model).at(2));
    QCOMPARE(QApplication::clipboard()->text().split(u'\t').constFirst(), QStringLiteral("127.0.0.3"));
    QVERIFY(dialogs.messages().isEmpty());
}

// A cancelled file dialog writes nothing; a file that cannot be written is named in a box, and an existing
// file there is left as it was.
void TestTableExport::exportCancelledOrUnwritable()
{
    ScriptedDialogs dialogs;
    MainWindow window;
    QTemporaryDir dir;
    window.findChild<QAction*>("exportTableAction")->trigger(); // cancelled: no queued path
    QCOMPARE(dialogs.fileRequests().size(), 1);
    QVERIFY(QDir(dir.path()).isEmpty());

    const QString missingFolder = dir.filePath("no such folder/devices.csv");
    dialogs.chooseFileNext(missingFolder);
    window.findChild<QAction*>("exportTableAction")->trigger();
    QCOMPARE(dialogs.messages().size(), 1);
    QCOMPARE(dialogs.messages().constFirst().kind, UserDialogs::Kind::Critical);
    QVERIFY(dialogs.messages().constFirst().text.contains("devices.csv"));
    QVERIFY(!QFile::exists(missingFolder));
}

QTEST_MAIN(TestTableExport)
#include "tst_tableexport.moc"
