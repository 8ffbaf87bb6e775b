// A debug terminal window shows long log lines wrapped at the view's width, as a plain text view does: the
// whole line is readable without scrolling sideways. Runs the real window against a simulated board's log
// stream, offscreen.

#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"
#include "terminal/DebugTerminalWindow.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

class TestTerminalWrap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void longLinesWrap_data();
    void longLinesWrap();
};

void TestTerminalWrap::longLinesWrap_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("wraps");

    QTest::newRow("short line stays one line") << 20 << false;
    QTest::newRow("longest log line wraps") << 199 << true;
}

void TestTerminalWrap::longLinesWrap()
{
    QFETCH(int, length);
    QFETCH(bool, wraps);

    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    // Words, so that the view can break the line between them; the marker ends it.
    QByteArray line;
    while (line.size() < length - 4)
        line += "ab ";
    line = line.left(length - 4) + "END\n";
    board->log().queueText(line);

    QPointer<DebugTerminalWindow> window =
        new DebugTerminalWindow(QStringLiteral("127.0.0.2"), 62095, QStringLiteral("A410"), nullptr, nullptr);
    window->resize(400, 300);
    window->show();
    auto* view = window->findChild<QPlainTextEdit*>(QStringLiteral("terminalView"));
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().contains(QStringLiteral("END")), 5000);
    QTest::qWait(100); // let the view lay the line out

    QTextBlock block = view->document()->firstBlock();
    while (block.isValid() && !block.text().contains(QStringLiteral("END")))
        block = block.next();
    QVERIFY(block.isValid());
    QVERIFY(block.layout());
    QCOMPARE(block.layout()->lineCount() > 1, wraps);
    // Whatever its length, no line needs the view scrolled sideways.
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);

    window->close();
    QTRY_VERIFY(window.isNull());
}

QTEST_MAIN(TestTerminalWrap)
#include "tst_terminalwrap.moc"
