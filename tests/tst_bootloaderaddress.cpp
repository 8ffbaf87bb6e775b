// The Boot Loader tab's address field as the user sees it, in the whole window: after a scan and a selection
// it shows the selected board's address, and what the user types, drawn in the field (not only held as its
// text). Runs under wine too, where the board sits on a veth adapter's own address (loopback is no adapter on
// Windows, and wine binds a socket for any other address as 0.0.0.0, so a board there would answer from the
// adapter's address); on Linux it sits on 127.0.0.2.

#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace krv;
using namespace krv::test;

namespace {

// Under wine: the first adapter's address (KRV_WINE_ADAPTERS); else a loopback address.
QString boardAddress()
{
    if (!runningUnderWine())
        return QStringLiteral("127.0.0.2");
    return qEnvironmentVariable("KRV_WINE_ADAPTERS").section(u' ', 0, 0).section(u',', 0, 0).section(u'/', 0, 0);
}

// Whether `field` draws its text: its picture with the text differs from its picture without it.
bool drawsItsText(QLineEdit* field)
{
    const QString text = field->text();
    const QImage withText = field->grab().toImage();
    field->setText(QString());
    const QImage empty = field->grab().toImage();
    field->setText(text);
    return !withText.isNull() && withText != empty;
}

} // namespace

class TestBootLoaderAddress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fieldShowsTheSelectedBoard();
    void fieldShowsWhatIsTyped();

private:
    QLineEdit* field() const { return m_window->findChild<QLineEdit*>(QStringLiteral("addressField")); }

    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<sim::BoardSimulator> m_simulator;
    std::unique_ptr<MainWindow> m_window;
};

void TestBootLoaderAddress::initTestCase()
{
    KRV_REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(!boardAddress().isEmpty(), "under wine, run through scripts/in-wine-netns.sh with KRV_WINE_ADAPTERS");
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_simulator = std::make_unique<sim::BoardSimulator>();
    m_simulator->addBoard(zeltaBoard(qPrintable(boardAddress())));
    KRV_START_SIMULATOR(*m_simulator);
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(field());
}

void TestBootLoaderAddress::cleanupTestCase()
{
    m_window.reset();
    m_simulator.reset();
    m_dialogs.reset();
}

void TestBootLoaderAddress::fieldShowsTheSelectedBoard()
{
    QCOMPARE(field()->displayText(), QString("0.0.0.0"));
    QVERIFY2(drawsItsText(field()), "the field draws no text before a selection");

    QTest::mouseClick(m_window->findChild<QPushButton*>("scanButton"), Qt::LeftButton);
    QVERIFY(m_window->operationRunner().waitUntilIdle(10000));
    auto* table = m_window->findChild<QTableView*>("deviceTable");
    QCOMPARE(table->model()->rowCount(), 1);
    table->selectRow(0);
    QVERIFY(m_window->operationRunner().waitUntilIdle(10000));

    QStringList boxes;
    for (const UserDialogs::Message& box : m_dialogs->messages())
        boxes.append(box.text);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
    QCOMPARE(field()->displayText(), boardAddress());
    QVERIFY2(drawsItsText(field()), "the field draws no text after a selection");
}

void TestBootLoaderAddress::fieldShowsWhatIsTyped()
{
    field()->selectAll();
    QTest::keyClicks(field(), "10.20.30.40");
    QCOMPARE(field()->displayText(), QString("10.20.30.40"));
    QVERIFY2(drawsItsText(field()), "the field draws no text that was typed");
}

QTEST_MAIN(TestBootLoaderAddress)
#include "tst_bootloaderaddress.moc"
