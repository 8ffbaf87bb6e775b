// The program itself, started the two ways the firewall code tells apart: as the elevated second instance
// in the command-line mode, and as an ordinary GUI start that checks the rule in the background.

#include "support/FakeNetsh.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using krv::test::FakeNetsh;
using Reply = FakeNetsh::Reply;

Q_DECLARE_METATYPE(FakeNetsh::Reply)

namespace {

const QString kSwitch = QStringLiteral("--add-firewall-rule");
const QString kProgram = QStringLiteral(R"(C:\Program Files\Korvane\krv-device-manager.exe)");
const QString kDebugProgram = QStringLiteral(R"(C:\src\krv\build\Debug\krv-device-manager.exe)");
const QString kReleaseProgram = QStringLiteral(R"(C:\src\krv\build\release\krv-device-manager.exe)");

[[maybe_unused]] QStringList checkArguments() // the rule check runs on Windows only
{
    return {QStringLiteral("advfirewall"), QStringLiteral("firewall"), QStringLiteral("show"),   QStringLiteral("rule"),
            QStringLiteral("name=all"),    QStringLiteral("dir=in"),   QStringLiteral("verbose")};
}

// What the command-line mode runs: the removal of old rules, then the addition.
QList<QStringList> ruleChange(const QString& ruleName, const QString& program)
{
    const QString programArgument = QStringLiteral("program=") + program;
    return {{QStringLiteral("advfirewall"), QStringLiteral("firewall"), QStringLiteral("delete"),
             QStringLiteral("rule"), QStringLiteral("name=all"), QStringLiteral("dir=in"), programArgument},
            {QStringLiteral("advfirewall"), QStringLiteral("firewall"), QStringLiteral("add"), QStringLiteral("rule"),
             QStringLiteral("name=") + ruleName, QStringLiteral("dir=in"), QStringLiteral("action=allow"),
             programArgument, QStringLiteral("protocol=UDP"), QStringLiteral("enable=yes"),
             QStringLiteral("profile=any")}};
}

} // namespace

class TestFirewallStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLineMode_data();
    void commandLineMode();
    void ordinaryStart_data();
    void ordinaryStart();
    void noFirewallWarningWithoutNetsh();

private:
    void start(QProcess& program, const QStringList& arguments) const;
    bool nativePromptGiven(const QString& executable) const;
    QString storedKeys() const;

    std::unique_ptr<FakeNetsh> m_netsh;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestFirewallStartup::init()
{
    // On Windows the fake has to sit beside the program, which looks there first.
    m_netsh = std::make_unique<FakeNetsh>(QFileInfo(QStringLiteral(KRV_DEVICE_MANAGER_PATH)).absolutePath());
    QVERIFY2(m_netsh->setUpError().isEmpty(), qPrintable(m_netsh->setUpError()));
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("config")));
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("runtime")));
    QVERIFY(QFile::setPermissions(m_home->filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
#ifdef Q_OS_WIN
    // Windows keeps the settings in the user's registry, shared with the program started here: start clean.
    QSettings(QStringLiteral("Korvane"), QStringLiteral("KRV Device Manager")).clear();
#endif
}

void TestFirewallStartup::cleanup()
{
    m_netsh.reset();
    m_home.reset();
}

// The program with the fake netsh as its netsh, its settings store in the temporary home (POSIX) and no
// display.
void TestFirewallStartup::start(QProcess& program, const QStringList& arguments) const
{
    QProcessEnvironment environment = m_netsh->environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KRV_DEVICE_MANAGER_PATH), arguments);
}

bool TestFirewallStartup::nativePromptGiven(const QString& executable) const
{
#ifdef Q_OS_WIN
    const QSettings settings(QStringLiteral("Korvane"), QStringLiteral("KRV Device Manager"));
#else
    const QSettings settings(m_home->filePath(QStringLiteral("config/Korvane/KRV Device Manager.conf")),
                             QSettings::IniFormat);
#endif
    return settings.value(QStringLiteral("Firewall/nativePromptGiven/") + executable, false).toBool();
}

// What the program stored, for the message of a failed check.
QString TestFirewallStartup::storedKeys() const
{
#ifdef Q_OS_WIN
    const QSettings settings(QStringLiteral("Korvane"), QStringLiteral("KRV Device Manager"));
#else
    const QSettings settings(m_home->filePath(QStringLiteral("config/Korvane/KRV Device Manager.conf")),
                             QSettings::IniFormat);
#endif
    return settings.allKeys().join(u' ');
}

void TestFirewallStartup::commandLineMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Reply>("addReply");
    QTest::addColumn<bool>("netshPresent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<QStringList>>("netshCalls");

    const QString plain = QStringLiteral("KRV Device Manager");
    QTest::newRow("rule added") << QStringList{kSwitch, kProgram} << Reply::Succeed << true << 0
                                << ruleChange(plain, kProgram);
    QTest::newRow("Debug build") << QStringList{kSwitch, kDebugProgram} << Reply::Succeed << true << 0
                                 << ruleChange(QStringLiteral("KRV Device Manager (Debug)"), kDebugProgram);
    QTest::newRow("release build, words after the path")
        << QStringList{kSwitch, kReleaseProgram, QStringLiteral("--verbose")} << Reply::Succeed << true << 0
        << ruleChange(QStringLiteral("KRV Device Manager (Release)"), kReleaseProgram);
    QTest::newRow("netsh refuses the rule")
        << QStringList{kSwitch, kProgram} << Reply::Fail << true << 1 << ruleChange(plain, kProgram);
    QTest::newRow("netsh killed") << QStringList{kSwitch, kProgram} << Reply::Crash << true << 1
                                  << ruleChange(plain, kProgram);
    QTest::newRow("no netsh") << QStringList{kSwitch, kProgram} << Reply::Succeed << false << 1 << QList<QStringList>{};
    QTest::newRow("empty path") << QStringList{kSwitch, QString()} << Reply::Succeed << true << 1
                                << QList<QStringList>{};
}

void TestFirewallStartup::commandLineMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(Reply, addReply);
    QFETCH(bool, netshPresent);
    QFETCH(int, exitCode);
    QFETCH(QList<QStringList>, netshCalls);

#ifdef Q_OS_WIN
    if (!netshPresent)
        QSKIP("Windows always finds its own netsh in the system folder");
#endif
    m_netsh->setReply(QStringLiteral("add"), addReply);
    if (!netshPresent)
        m_netsh->remove();

    QProcess program;
    start(program, arguments);
    // A GUI start would run until closed: ending by itself means no window and no event loop.
    QVERIFY2(program.waitForFinished(15000), "the command-line mode did not end by itself");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // Exactly the rule change: no background rule check, which only a shown main window starts.
    QCOMPARE(m_netsh->calls(), netshCalls);
    // No networking either: the program held no socket while netsh ran.
    for (int sockets : m_netsh->parentSocketCounts())
        QCOMPARE(sockets, 0);
}

void TestFirewallStartup::ordinaryStart_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("switch without a path") << QStringList{kSwitch};
    QTest::newRow("switch in another letter case") << QStringList{QStringLiteral("--Add-Firewall-Rule"), kProgram};
    QTest::newRow("switch not the first word") << QStringList{QStringLiteral("--verbose"), kSwitch, kProgram};
}

// An ordinary start shows the window and, where the system keeps per-program firewall rules, checks the rule
// half a second later in the background (here, with no rule and no marks, that is the first start: it only
// marks that the system's prompt had its chance) and keeps running. Elsewhere there is no rule to keep: the
// program runs no netsh and stores nothing.
void TestFirewallStartup::ordinaryStart()
{
    QFETCH(QStringList, arguments);

#ifdef Q_OS_WIN
    // The path as the program reads its own: with the drive and backslashes.
    const QString executable =
        QDir::toNativeSeparators(QFileInfo(QStringLiteral(KRV_DEVICE_MANAGER_PATH)).absoluteFilePath());
#else
    const QString executable = QFileInfo(QStringLiteral(KRV_DEVICE_MANAGER_PATH)).canonicalFilePath();
#endif
    QElapsedTimer sinceStart;
    sinceStart.start();
    QProcess program;
    start(program, arguments);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

#ifdef Q_OS_WIN
    QTRY_VERIFY_WITH_TIMEOUT(!m_netsh->calls().isEmpty(), 15000);
    QVERIFY2(sinceStart.elapsed() >= 500, "the rule check ran before the window had been shown for 500 ms");
    QCOMPARE(m_netsh->calls(), QList<QStringList>{checkArguments()});
    QTRY_VERIFY2_WITH_TIMEOUT(nativePromptGiven(executable), qPrintable(executable + u' ' + storedKeys()), 15000);
#else
    // Long enough for the half-second timer to have fired several times over.
    QTest::qWait(2000);
    QCOMPARE(m_netsh->calls(), QList<QStringList>{});
    QVERIFY(!nativePromptGiven(executable));
#endif
    QCOMPARE(program.state(), QProcess::Running);

#ifdef Q_OS_WIN
    // terminate() asks a Windows program to close through its windows, and the offscreen platform has none.
    program.kill();
#else
    program.terminate();
#endif
    QVERIFY(program.waitForFinished(15000));
}

// Without netsh on a system that keeps no per-program rules, a start says nothing about the firewall: a
// warning there would only tell the user about a tool the system does not have.
void TestFirewallStartup::noFirewallWarningWithoutNetsh()
{
#ifdef Q_OS_WIN
    QSKIP("Windows keeps per-program firewall rules: the check runs there");
#endif
    m_netsh->remove();
    QProcess program;
    start(program, {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QTest::qWait(2000);
    QCOMPARE(program.state(), QProcess::Running);
    program.terminate();
    QVERIFY(program.waitForFinished(15000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(!errors.contains(QStringLiteral("firewall"), Qt::CaseInsensitive) &&
                 !errors.contains(QStringLiteral("netsh"), Qt::CaseInsensitive),
             qPrintable(errors));
}

QTEST_GUILESS_MAIN(TestFirewallStartup)
#include "tst_firewallstartup.moc"
