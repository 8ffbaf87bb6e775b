// The desktop program's --version and --help: they print and end with 0 at once, without a display and
// without opening the window (a window would need a display: without one, Qt ends the program with abort()).

#include <QProcess>
#include <QTest>

namespace {

// The environment of a machine without a display: no X11 or Wayland server named, no platform plugin forced.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    return environment;
}

} // namespace

class TestDesktopCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void printsAndExits_data();
    void printsAndExits();
};

void TestDesktopCommandLine::printsAndExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    const QString version = QStringLiteral("KRV Device Manager " KRV_VERSION);
    const QString usage = QStringLiteral("Usage: krv-device-manager [--version | --help]");
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h") << QStringList{"-h"} << usage;
    QTest::newRow("Windows' /?") << QStringList{"/?"} << usage;
    QTest::newRow("after a Qt option") << QStringList{"-style", "fusion", "--version"} << version;
}

void TestDesktopCommandLine::printsAndExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    program.start(QStringLiteral(KRV_DEVICE_MANAGER_PATH), arguments);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not end: it opened its window");
    }
    const QString out = QString::fromUtf8(program.readAllStandardOutput()).replace(QStringLiteral("\r\n"), "\n");
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(QStringLiteral("exit code %1: %2").arg(program.exitCode()).arg(err)));
    QVERIFY2(out.startsWith(expected + u'\n'), qPrintable(out));
}

QTEST_GUILESS_MAIN(TestDesktopCommandLine)
#include "tst_desktopcommandline.moc"
