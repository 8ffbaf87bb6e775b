#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "terminal/DebugTerminalWindow.h"

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

QAction* action(QWidget* window, const char* name)
{
    return window->findChild<QAction*>(QLatin1StringView(name));
}

QPlainTextEdit* viewOf(QWidget* window)
{
    return window->findChild<QPlainTextEdit*>("terminalView");
}

// Hands `text` to the window as its receiver does.
void show(DebugTerminalWindow* window, const QString& text)
{
    QVERIFY(QMetaObject::invokeMethod(window, "onLineReceived", Q_ARG(QString, text)));
}

QString contentsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("<cannot open %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

// The window's own start line and whatever the receiver said first.
QString shownSoFar(DebugTerminalWindow* window)
{
    return viewOf(window)->toPlainText();
}

} // namespace

// The terminal window's log handed on: Save As writes everything shown, Save Continuously each piece as it
// arrives, however fast it comes and however the view keeps it; Find selects the next match and wraps.
class TestTerminalLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void saveAsWritesWhatIsShown_data();
    void saveAsWritesWhatIsShown();
    void floodIsSavedWholeAndInOrder();
    void continuousSavingEndsWhenUntickedOrClosed();
    void cancelledOrUnwritableFile();
    void findSelectsTheNextMatchAndWraps();
    void boardLogIsSaved();
};

void TestTerminalLog::saveAsWritesWhatIsShown_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("lines") << QStringList{"one\n", "two\n"};
    QTest::newRow("open line") << QStringList{"temperature ", "41 C\nfan", " on"};
    QTest::newRow("line ends of other systems") << QStringList{"dos\r\n", "old mac\r", "mixed\r\n\n"};
    QTest::newRow("not ASCII") << QStringList{QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                                "e\n")};
}

// The saved file holds the view's text exactly, line ends included.
void TestTerminalLog::saveAsWritesWhatIsShown()
{
    QFETCH(QStringList, pieces);
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    auto* window = new DebugTerminalWindow("127.0.0.9", 62095, "A410", nullptr, nullptr);
    for (const QString& piece : std::as_const(pieces))
        show(window, piece);
    const QString path = dir.filePath("saved.log");
    dialogs.chooseFileNext(path);
    action(window, "saveAsAction")->trigger();
    QCOMPARE(dialogs.fileRequests().size(), 1);
    QCOMPARE(dialogs.fileRequests().constFirst().mode, UserDialogs::FileRequest::Mode::Save);
    QVERIFY(QTest::qWaitFor([&] { return !shownSoFar(window).isEmpty(); }, 5000));
    // What came before the save (the receiver's start line may arrive meanwhile) is all in it, in order.
    const QString saved = contentsOf(path);
    QVERIFY2(shownSoFar(window).startsWith(saved), qPrintable(saved));
    QVERIFY2(saved.contains(pieces.join(QString()).replace("\r\n", "\n").replace(u'\r', u'\n')), qPrintable(saved));
    delete window;
}

// A flood of log pieces, lines split anywhere: both files hold every line shown, in order. The file that is
// written as the text comes starts with the first piece after it was ticked.
void TestTerminalLog::floodIsSavedWholeAndInOrder()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    auto* window = new DebugTerminalWindow("127.0.0.9", 62095, "A410", nullptr, nullptr);
    // The receiver's own status lines come from its thread; wait for them, so the test knows all it shows.
    QVERIFY(QTest::qWaitFor([&] { return shownSoFar(window).contains("Starting Debug Terminal"); }, 5000));
    QTest::qWait(50);
    const QString before = shownSoFar(window);

    show(window, "before ticking\n");
    const QString continuousPath = dir.filePath("continuous.log");
    dialogs.chooseFileNext(continuousPath);
    action(window, "saveContinuouslyAction")->trigger();
    QVERIFY(action(window, "saveContinuouslyAction")->isChecked());

    QString flood;
    QRandomGenerator random(20261213);
    QString pending;
    for (int line = 0; line < 20000; ++line) {
        pending += QStringLiteral("9.5.%1:  line %2 of the flood\n").arg(line % 60000).arg(line);
        // Pieces break lines anywhere, as datagrams do.
        while (pending.size() > 40 || (line == 19999 && !pending.isEmpty())) {
            const qsizetype cut = qMin<qsizetype>(pending.size(), 1 + random.bounded(80));
            const QString piece = pending.left(cut);
            pending.remove(0, cut);
            show(window, piece);
            flood += piece;
        }
    }
    const QString savePath = dir.filePath("saved.log");
    dialogs.chooseFileNext(savePath);
    action(window, "saveAsAction")->trigger();

    QCOMPARE(contentsOf(continuousPath), flood);
    const QString saved = contentsOf(savePath);
    QCOMPARE(saved.size(), before.size() + QStringLiteral("before ticking\n").size() + flood.size());
    QVERIFY(saved == before + QStringLiteral("before ticking\n") + flood);
    QVERIFY(dialogs.messages().isEmpty());
    delete window;
}

void TestTerminalLog::continuousSavingEndsWhenUntickedOrClosed()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString path = dir.filePath("continuous.log");
    {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("kept from before\n");
    }
    auto* window = new DebugTerminalWindow("127.0.0.9", 62095, "A410", nullptr, nullptr);
    dialogs.chooseFileNext(path);
    action(window, "saveContinuouslyAction")->trigger();
    show(window, "first\n");
    action(window, "saveContinuouslyAction")->trigger(); // unticked
    QVERIFY(!action(window, "saveContinuouslyAction")->isChecked());
    show(window, "not saved\n");
    QCOMPARE(contentsOf(path), QStringLiteral("kept from before\nfirst\n")); // appended to

    dialogs.chooseFileNext(path);
    action(window, "saveContinuouslyAction")->trigger();
    show(window, "second\n");
    QVERIFY(window->close());
    QCOMPARE(contentsOf(path), QStringLiteral("kept from before\nfirst\nsecond\n"));
    QCOMPARE(dialogs.fileRequests().size(), 2);
}

// A cancelled file dialog leaves the action unticked and writes nothing; a file that cannot be written is
// named in a box.
void TestTerminalLog::cancelledOrUnwritableFile()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    auto* window = new DebugTerminalWindow("127.0.0.9", 62095, "A410", nullptr, nullptr);
    show(window, "text\n");
    action(window, "saveContinuouslyAction")->trigger(); // cancelled
    QVERIFY(!action(window, "saveContinuouslyAction")->isChecked());
    action(window, "saveAsAction")->trigger(); // cancelled
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(dialogs.messages().isEmpty());

    const QString unwritable = dir.filePath("no such folder/log.txt");
    dialogs.chooseFileNext(unwritable);
    action(window, "saveContinuouslyAction")->trigger();
    QVERIFY(!action(window, "saveContinuouslyAction")->isChecked());
    dialogs.chooseFileNext(unwritable);
    action(window, "saveAsAction")->trigger();
    QCOMPARE(dialogs.messages().size(), 2);
    for (const UserDialogs::Message& message : dialogs.messages()) {
        QCOMPARE(message.kind, UserDialogs::Kind::Critical);
        QVERIFY(message.text.contains("log.txt"));
    }
    delete window;
}

void TestTerminalLog::findSelectsTheNextMatchAndWraps()
{
    ScriptedDialogs dialogs;
    auto* window = new DebugTerminalWindow("127.0.0.9", 62095, "A410", nullptr, nullptr);
    QCOMPARE(action(window, "findAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    show(window, "alpha one\nbeta\nalpha two\n");
    QPlainTextEdit* view = viewOf(window);
    auto findNext = [&](const QString& text) {
        dialogs.enterTextNext(text);
        action(window, "findAction")->trigger();
        return view->textCursor();
    };
    // Where each "alpha" starts, whatever the receiver's start line adds before them.
    const QString text = view->toPlainText();
    const int first = int(text.indexOf("alpha one"));
    const int second = int(text.indexOf("alpha two"));

    QCOMPARE(findNext("alpha").selectionStart(), first);
    QCOMPARE(view->textCursor().selectedText(), QStringLiteral("alpha"));
    QCOMPARE(findNext("alpha").selectionStart(), second);
    QCOMPARE(findNext("alpha").selectionStart(), first);                               // wrapped to the top
    QCOMPARE(dialogs.textRequests().constLast().initialText, QStringLiteral("alpha")); // offered again
    QVERIFY(dialogs.messages().isEmpty());

    const int before = view->textCursor().selectionStart();
    findNext("gamma");
    QCOMPARE(dialogs.messages().size(), 1);
    QCOMPARE(dialogs.messages().constFirst().text, QStringLiteral("\"gamma\" was not found."));
    QCOMPARE(view->textCursor().selectionStart(), before);
    delete window;
}

// The real path: a board's log stream, received on the window's thread, saved as shown.
void TestTerminalLog::boardLogIsSaved()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    board->log().queueText("temperature ");
    board->log().queueText("41 C\nfan on\n");
    KRV_START_SIMULATOR(simulator);
    auto* window = new DebugTerminalWindow("127.0.0.2", 62095, "A410", nullptr, nullptr);
    window->show();
    const QString path = dir.filePath("continuous.log");
    dialogs.chooseFileNext(path);
    action(window, "saveContinuouslyAction")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return shownSoFar(window).endsWith("fan on\n"); }, 5000));
    const QString savePath = dir.filePath("saved.log");
    dialogs.chooseFileNext(savePath);
    action(window, "saveAsAction")->trigger();
    QCOMPARE(contentsOf(savePath), shownSoFar(window));
    // Ticked before the first piece reached the window: the file holds the same as the view.
    QVERIFY(contentsOf(path).endsWith("fan on\n"));
    QCOMPARE(contentsOf(path), shownSoFar(window));
    delete window;
}

QTEST_MAIN(TestTerminalLog)
#include "tst_terminallog.moc"
