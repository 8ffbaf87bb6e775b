/*
 * Exercises the firewall helpers against a fake netsh that comes first on the lookup path and
 * records every argument list it receives. The helpers covered are rule naming, rule lookup, rule
 * replacement, time-outs and the start-up decision to ask for elevation. init() builds a fresh
 * fake for each test, clears the settings and the captured log, and cleanup() restores PATH. Each
 * test scripts the fake's reply per verb (show, delete, add) and compares the recorded calls
 * exactly. A replaceable Clock lets the time-out tests hold time still or speed it up, and
 * FirewallLog captures the firewall category's log lines to see whether elevation was asked for.
 */
#include "firewall/Firewall.h"
#include "seams/Clock.h"
#include "support/FakeNetsh.h"
#include "support/NetworkSetup.h"
#include "support/VirtualClock.h"

#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace krv;
using test::FakeNetsh;
using Reply = FakeNetsh::Reply;

// Needed so that Reply can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(FakeNetsh::Reply)

namespace {

// An installed path with spaces in several folders, so every row also checks that a spaced path
// stays one argument.
const QString kProgram = QStringLiteral(R"(C:\Program Files\Korvane\KRV Device Manager\krv-device-manager.exe)");

// What `netsh advfirewall firewall show rule name=all dir=in verbose` prints for one rule.
QString ruleListing(const QString& ruleName, const QString& program, const QString& action = QStringLiteral("Allow"))
{
    // Lines end in CRLF as on Windows; the Program and Action fields are what the lookup rows
    // vary.
    return QStringLiteral("\r\nRule Name:                            %1\r\n"
                          "----------------------------------------------------------------------\r\n"
                          "Enabled:                              Yes\r\n"
                          "Direction:                            In\r\n"
                          "Profiles:                             Domain,Private,Public\r\n"
                          "Protocol:                             UDP\r\n"
                          "Program:                              %2\r\n"
                          "Action:                               %3\r\n")
        .arg(ruleName, program, action);
}

// Two rules for unrelated programs, one written with an environment variable, so a match must come
// from the program field and not from any rule being present.
QString otherRules()
{
    return ruleListing(QStringLiteral("Core Networking - DNS (UDP-Out)"),
                       QStringLiteral(R"(%SystemRoot%\system32\svchost.exe)")) +
           ruleListing(QStringLiteral("Remote Desktop"), QStringLiteral(R"(C:\Windows\system32\mstsc.exe)"));
}

// The exact arguments of the inbound listing; rows compare the fake's recorded calls against this
// list element by element.
QStringList checkArguments()
{
    return {QStringLiteral("advfirewall"), QStringLiteral("firewall"), QStringLiteral("show"),   QStringLiteral("rule"),
            QStringLiteral("name=all"),    QStringLiteral("dir=in"),   QStringLiteral("verbose")};
}

// The removal selects by program rather than by name, so old rules under any name for this path go
// before the new one is added.
QStringList deleteArguments(const QString& program)
{
    return {QStringLiteral("advfirewall"),
            QStringLiteral("firewall"),
            QStringLiteral("delete"),
            QStringLiteral("rule"),
            QStringLiteral("name=all"),
            QStringLiteral("dir=in"),
            QStringLiteral("program=") + program};
}

// Every key=value is its own argument with no quoting, so a path with spaces reaches netsh whole
// only if the process is started without a shell.
QStringList addArguments(const QString& ruleName, const QString& program)
{
    return {QStringLiteral("advfirewall"),  QStringLiteral("firewall"),           QStringLiteral("add"),
            QStringLiteral("rule"),         QStringLiteral("name=") + ruleName,   QStringLiteral("dir=in"),
            QStringLiteral("action=allow"), QStringLiteral("program=") + program, QStringLiteral("protocol=UDP"),
            QStringLiteral("enable=yes"),   QStringLiteral("profile=any")};
}

// The same organization and application names as the code under test, so the test reads and clears
// the very store the firewall code writes.
QSettings firewallSettings()
{
    return QSettings(QStringLiteral("Korvane"), QStringLiteral("KRV Device Manager"));
}

// A clock that stands still until the test moves it, so that a time-out can be reached to the millisecond.
class ManualClock final : public Clock
{
public:
    // Stores nanoseconds: setMs(20000) puts ticks() at 20'000'000'000, which is 20 s at
    // 1'000'000'000 ticks per second.
    void setMs(qint64 ms) { m_ns.store(ms * 1'000'000); }
    qint64 ticks() const override { return m_ns.load(); }
    qint64 ticksPerSecond() const override { return 1'000'000'000; }
    // Sleeping moves the clock forward by its length instead of blocking, so a wait made through
    // sleepMs returns at once.
    void sleepMs(int milliseconds) override { m_ns += qint64(milliseconds) * 1'000'000; }
    void sleepUs(qint64 microseconds) override { m_ns += microseconds * 1000; }

private:
    // Atomic because the worker thread reads it while the test thread moves it.
    std::atomic<qint64> m_ns{0};
};

// Collects what the firewall code logs, from whichever thread it logs.
class FirewallLog
{
public:
    // The previous handler is kept so that messages still reach it after being recorded.
    static void install() { s_previous = qInstallMessageHandler(&FirewallLog::handle); }
    static void clear()
    {
        const QMutexLocker lock(&s_mutex);
        s_lines.clear();
    }
    // Counts lines that contain the text anywhere, so a constant can be a fragment of a longer
    // message.
    static int count(const QString& text)
    {
        const QMutexLocker lock(&s_mutex);
        return int(
            std::count_if(s_lines.cbegin(), s_lines.cend(), [&](const QString& line) { return line.contains(text); }));
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Only the krv.firewall category is recorded; every other message goes straight on to the
        // previous handler.
        if (context.category && qstrcmp(context.category, "krv.firewall") == 0) {
            // The firewall code may log from a worker thread, so appends and reads share one
            // mutex.
            const QMutexLocker lock(&s_mutex);
            s_lines.append(message);
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

// Fragments searched for in the captured log: one marks an elevation request, the other an
// elevated start that failed.
const QString kAskingForElevation = QStringLiteral("asking for elevation");
const QString kElevationFailed = QStringLiteral("could not start");

} // namespace

class TestFirewall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void ruleName_data();
    void ruleName();
    void ruleExists_data();
    void ruleExists();
    void addRule_data();
    void addRule();
    void timeOuts_data();
    void timeOuts();
    void ensureRule_data();
    void ensureRule();

private:
    QTemporaryDir m_settingsDir;
    QByteArray m_originalPath;
    std::unique_ptr<FakeNetsh> m_netsh;
};

void TestFirewall::initTestCase()
{
    // Without a valid temporary folder the settings would land in the user's real store, so the
    // whole case stops here.
    QVERIFY(m_settingsDir.isValid());
    // Both ways the settings store finds its folder point into the temporary one: nothing reaches the
    // user's own settings.
    qputenv("XDG_CONFIG_HOME", m_settingsDir.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // Saved once so that cleanup() can undo the PATH that init() points at each new fake.
    m_originalPath = qgetenv("PATH");
    FirewallLog::install();
}

void TestFirewall::init()
{
    // A new fake per test, so the recorded calls and scripted replies never carry over between
    // rows.
    m_netsh = std::make_unique<FakeNetsh>();
    QVERIFY2(m_netsh->setUpError().isEmpty(), qPrintable(m_netsh->setUpError()));
    // The process code looks netsh.exe up on this process's PATH (POSIX) or beside this program (Windows):
    // the fake comes first, and finds its records through the environment.
    const QProcessEnvironment environment = m_netsh->environment(QProcessEnvironment::systemEnvironment());
    // Set on this process because the code under test starts netsh itself and inherits this
    // environment.
    qputenv("PATH", environment.value(QStringLiteral("PATH")).toLocal8Bit());
    qputenv(FakeNetsh::kStateVariable, environment.value(QLatin1StringView(FakeNetsh::kStateVariable)).toLocal8Bit());
    // Clears the markers from earlier rows, which would otherwise change the elevation decision.
    firewallSettings().clear();
    FirewallLog::clear();
}

void TestFirewall::cleanup()
{
    qputenv("PATH", m_originalPath);
    m_netsh.reset();
}

// The folder-name cases: Debug or Release counts only as a whole backslash-separated folder in any
// letter case, Debug wins when both appear, and forward slashes, a file name or a part of a longer
// name give the plain name.
void TestFirewall::ruleName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ruleName");

    const QString debug = QStringLiteral("KRV Device Manager (Debug)");
    const QString release = QStringLiteral("KRV Device Manager (Release)");
    const QString plain = QStringLiteral("KRV Device Manager");
    QTest::newRow("Debug folder") << QStringLiteral(R"(C:\src\krv\build\Debug\krv.exe)") << debug;
    QTest::newRow("debug in lower case") << QStringLiteral(R"(C:\src\krv\debug\krv.exe)") << debug;
    QTest::newRow("DEBUG in upper case") << QStringLiteral(R"(C:\SRC\DEBUG\KRV.EXE)") << debug;
    QTest::newRow("Release folder") << QStringLiteral(R"(C:\src\krv\build\Release\krv.exe)") << release;
    QTest::newRow("rElEaSe in mixed case") << QStringLiteral(R"(D:\rElEaSe\krv.exe)") << release;
    QTest::newRow("both: Release outside Debug") << QStringLiteral(R"(C:\Release\Debug\krv.exe)") << debug;
    QTest::newRow("both: Debug outside Release") << QStringLiteral(R"(C:\Debug\Release\krv.exe)") << debug;
    QTest::newRow("neither") << kProgram << plain;
    QTest::newRow("Debug only as part of a name") << QStringLiteral(R"(C:\Debugger\MyRelease\krv.exe)") << plain;
    QTest::newRow("Debug as the file name") << QStringLiteral(R"(C:\tools\Debug)") << plain;
    QTest::newRow("forward slashes") << QStringLiteral("C:/build/Debug/krv.exe") << plain;
    QTest::newRow("empty") << QString() << plain;
}

void TestFirewall::ruleName()
{
    QFETCH(QString, path);
    QFETCH(QString, ruleName);
    QCOMPARE(FirewallRuleName(path), ruleName);
}

// Each row sets what the fake prints for show, how it ends, and whether it exists at all.
void TestFirewall::ruleExists_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("listing");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("netshPresent");
    QTest::addColumn<bool>("exists");

    const QString name = QStringLiteral("KRV Device Manager");
    const QString jurgen = QStringLiteral(u"C:\\Users\\Jürgen\\KRV\\krv-device-manager.exe");
    // The program's rule sits after two unrelated ones, so the parser has to look past earlier
    // rule blocks.
    QTest::newRow("rule for the program")
        << kProgram << otherRules() + ruleListing(name, kProgram) << Reply::Succeed << true << true;
    // Matching ignores letter case, including the non-ASCII folder in the next row.
    QTest::newRow("letter case differs") << kProgram << ruleListing(name, kProgram.toUpper()) << Reply::Succeed << true
                                         << true;
    QTest::newRow("non-ASCII path, letter case differs")
        << jurgen << ruleListing(name, jurgen.toUpper()) << Reply::Succeed << true << true;
    // A blocking rule still counts as existing: only the program field decides, not the action.
    QTest::newRow("blocking rule") << kProgram << ruleListing(name, kProgram, QStringLiteral("Block")) << Reply::Succeed
                                   << true << true;
    // A rule whose program merely begins with this path also counts, while one naming only the
    // folder (section up to the last backslash) does not.
    QTest::newRow("rule for a longer path")
        << kProgram << ruleListing(name, kProgram + QStringLiteral(".old")) << Reply::Succeed << true << true;
    QTest::newRow("rule for the program's folder only")
        << kProgram << ruleListing(name, kProgram.section(u'\\', 0, -2)) << Reply::Succeed << true << false;
    QTest::newRow("rules for other programs only") << kProgram << otherRules() << Reply::Succeed << true << false;
    // netsh reports failure when nothing matches, and that is read as no rule.
    QTest::newRow("no inbound rules") << kProgram << QStringLiteral("\r\nNo rules match the specified criteria.\r\n")
                                      << Reply::Fail << true << false;
    // The listing does name the program, but a killed netsh gives false: output is used only from
    // a run that ended normally.
    QTest::newRow("netsh killed after listing the rule")
        << kProgram << ruleListing(name, kProgram) << Reply::Crash << true << false;
    QTest::newRow("no netsh") << kProgram << QString() << Reply::Succeed << false << false;
}

void TestFirewall::ruleExists()
{
    QFETCH(QString, program);
    QFETCH(QString, listing);
    QFETCH(Reply, reply);
    QFETCH(bool, netshPresent);
    QFETCH(bool, exists);

    m_netsh->setListing(listing);
    m_netsh->setReply(QStringLiteral("show"), reply);
    // With netsh gone the lookup is false and the fake records no call, which the comparison below
    // checks.
    if (!netshPresent)
        m_netsh->remove();

    QCOMPARE(FirewallRuleExists(program), exists);
    QCOMPARE(m_netsh->calls(), netshPresent ? QList<QStringList>{checkArguments()} : QList<QStringList>{});
}

void TestFirewall::addRule_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<Reply>("deleteReply");
    QTest::addColumn<Reply>("addReply");
    QTest::addColumn<bool>("added");

    // Spaces, quotes and shell syntax in a path must reach netsh as part of the one argument.
    const QString awkward = QStringLiteral(R"(C:\K R V\a;b & c\$(touch injected)\`id` 'x' "y"\krv.exe)");
    QTest::newRow("rule added") << kProgram << Reply::Succeed << Reply::Succeed << true;
    QTest::newRow("path with shell syntax") << awkward << Reply::Succeed << Reply::Succeed << true;
    // Neither a refused removal nor a killed one stops the addition: only the addition's reply
    // decides the result.
    QTest::newRow("no old rule to delete") << kProgram << Reply::Fail << Reply::Succeed << true;
    QTest::newRow("delete killed") << kProgram << Reply::Crash << Reply::Succeed << true;
    QTest::newRow("addition refused") << kProgram << Reply::Succeed << Reply::Fail << false;
    QTest::newRow("addition killed") << kProgram << Reply::Succeed << Reply::Crash << false;
}

void TestFirewall::addRule()
{
    QFETCH(QString, program);
    QFETCH(Reply, deleteReply);
    QFETCH(Reply, addReply);
    QFETCH(bool, added);

    m_netsh->setReply(QStringLiteral("delete"), deleteReply);
    m_netsh->setReply(QStringLiteral("add"), addReply);
    const QString name = QStringLiteral("KRV Device Manager (Debug)");

    QCOMPARE(AddFirewallRule(name, program), added);
    // Both calls are always made in this order, whatever the removal's reply was.
    const QList<QStringList> expected{deleteArguments(program), addArguments(name, program)};
    QCOMPARE(m_netsh->calls(), expected);
    QVERIFY(!QFile::exists(QStringLiteral("injected")));
}

void TestFirewall::timeOuts_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<int>("timeoutMs");

    // The lookup waits 20 s for netsh, while the removal and the addition wait 15 s each.
    QTest::newRow("rule check") << QStringLiteral("show") << 20000;
    QTest::newRow("delete") << QStringLiteral("delete") << 15000;
    QTest::newRow("add") << QStringLiteral("add") << 15000;
}

// netsh hangs for one verb; the clock is moved to just before and then onto that call's time-out.
void TestFirewall::timeOuts()
{
    QFETCH(QString, verb);
    QFETCH(int, timeoutMs);

    // The listing names the program before netsh hangs: what a hung netsh printed must not count.
    m_netsh->setListing(ruleListing(QStringLiteral("KRV Device Manager"), kProgram));
    m_netsh->setReply(verb, Reply::Hang);
    ManualClock clock;
    // Held for the whole test so the worker's waits read this clock; the worker is joined before
    // it goes away.
    const ClockOverride clockInstalled(clock);

    std::atomic<bool> done{false};
    bool result = false;
    // The call runs on its own thread because it blocks until the clock reaches the time-out,
    // which only this thread can move.
    std::thread worker([&] {
        result = verb == u"show" ? FirewallRuleExists(kProgram)
                                 : AddFirewallRule(QStringLiteral("KRV Device Manager"), kProgram);
        done = true;
    });
    // Should a check below fail, the clock still moves past every time-out so that the worker ends.
    const auto joinWorker = qScopeGuard([&] {
        // Ten times the time-out is past every wait, including a second call that might still
        // start after a hung removal.
        clock.setMs(qint64(timeoutMs) * 10);
        worker.join();
    });

    // Waits in real time until netsh is actually hanging, so the clock is moved only once the call
    // is waiting on it.
    QTRY_VERIFY(m_netsh->hungProcessId() > 0);
    // One millisecond short of the time-out; the 300 ms real pause gives the worker time to end
    // early, were it going to.
    clock.setMs(timeoutMs - 1);
    QTest::qWait(300);
    QVERIFY2(!done, "gave up before the time-out");
    QVERIFY(m_netsh->hungProcessAlive());

    // Exactly at the time-out the call must give up and end the hung process.
    clock.setMs(timeoutMs);
    QTRY_VERIFY2(done, "still waiting at the time-out");
    QVERIFY2(!m_netsh->hungProcessAlive(), "the hung netsh was left running");

    const QString name = QStringLiteral("KRV Device Manager");
    if (verb == u"show") {
        QCOMPARE(result, false);
        QCOMPARE(m_netsh->calls(), QList<QStringList>{checkArguments()});
    } else {
        // A hung removal is only skipped; the addition still decides.
        QCOMPARE(result, verb == u"delete");
        const QList<QStringList> expected{deleteArguments(kProgram), addArguments(name, kProgram)};
        QCOMPARE(m_netsh->calls(), expected);
    }
}

void TestFirewall::ensureRule_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<bool>("checkHangs");
    QTest::addColumn<QStringList>("keysBefore");
    QTest::addColumn<QStringList>("keysAfter");
    QTest::addColumn<bool>("elevation");

    // Markers are keyed per full program path, so a marker stored for another folder does not
    // apply to this one.
    const QString declined = QStringLiteral("Firewall/declined/") + kProgram;
    const QString prompted = QStringLiteral("Firewall/nativePromptGiven/") + kProgram;
    const QString moved = QStringLiteral(R"(D:\Tools\KRV\krv-device-manager.exe)");
    // The rule names the path in lower case, so the first rows also check the case-insensitive
    // match.
    const QString rule = ruleListing(QStringLiteral("KRV Device Manager"), kProgram.toLower());
    const QStringList none;

    QTest::newRow("rule present, first start") << rule << false << none << none << false;
    QTest::newRow("rule present, later start")
        << rule << false << QStringList{prompted} << QStringList{prompted} << false;
    // With no marker yet the first start leaves the system's own prompt its chance: it only sets
    // the prompted marker and asks for nothing.
    QTest::newRow("no rule, first start") << otherRules() << false << none << QStringList{prompted} << false;
    // Only when the prompt was already given and no refusal is stored is elevation asked for.
    QTest::newRow("no rule, later start")
        << otherRules() << false << QStringList{prompted} << QStringList{prompted} << true;
    QTest::newRow("no rule, declined before the first start")
        << otherRules() << false << QStringList{declined} << QStringList{declined} << false;
    QTest::newRow("no rule, declined") << otherRules() << false << QStringList{prompted, declined}
                                       << QStringList{prompted, declined} << false;
    // A lookup that times out counts as no rule, so a first start sets the prompted marker as in
    // the row without a rule.
    QTest::newRow("rule check times out") << rule << true << none << QStringList{prompted} << false;
    // The other folder's markers stay as they are, and this path is treated as a first start.
    QTest::newRow("declined in another folder")
        << otherRules() << false
        << QStringList{QStringLiteral("Firewall/declined/") + moved,
                       QStringLiteral("Firewall/nativePromptGiven/") + moved}
        << QStringList{QStringLiteral("Firewall/declined/") + moved,
                       QStringLiteral("Firewall/nativePromptGiven/") + moved, prompted}
        << false;
}

// One GUI start's background check, run here on the test's thread, from the markers a history of earlier
// starts left. keysBefore/keysAfter are the settings keys that are true.
void TestFirewall::ensureRule()
{
    QFETCH(QString, listing);
    QFETCH(bool, checkHangs);
    QFETCH(QStringList, keysBefore);
    QFETCH(QStringList, keysAfter);
    QFETCH(bool, elevation);

    // The hanging row needs the virtual clock in the fake's hung process, so under wine it is
    // skipped.
    if (checkHangs && test::runningUnderWine())
        QSKIP("not yet run under wine with the virtual clock; the Linux run checks this row");
    m_netsh->setListing(listing);
    // The check's 20 s pass in about 20 ms once netsh hangs, and not before: however late the machine starts
    // netsh, it has run when the check gives up.
    std::optional<test::VirtualClock> fastClock;
    // Declared after the clock so that it is destroyed first and the override is gone before the
    // clock it points at.
    std::optional<ClockOverride> fastClockInstalled;
    if (checkHangs) {
        m_netsh->setReply(QStringLiteral("show"), Reply::Hang);
        fastClock.emplace(1000);
        // Time is held until netsh is actually hanging, so a slow process start cannot use up the
        // 20 s before netsh runs.
        fastClock->alsoWaitFor([this] { return m_netsh->hungProcessId() > 0; });
        fastClockInstalled.emplace(*fastClock);
    }
    {
        // Written in its own scope so this QSettings is destroyed and its values saved before the
        // code under test reads the store.
        QSettings settings = firewallSettings();
        for (const QString& key : keysBefore)
            settings.setValue(key, true);
    }

    EnsureFirewallRule(kProgram);

    // Exactly one lookup, also when elevation is asked for: the rule change is left to another
    // process, not run here.
    QCOMPARE(m_netsh->calls(), QList<QStringList>{checkArguments()});
    QCOMPARE(FirewallLog::count(kAskingForElevation), elevation ? 1 : 0);
    if (elevation) {
        // Here the elevated start fails without a consent prompt: that is no refusal and is not remembered.
        QTRY_COMPARE(FirewallLog::count(kElevationFailed), 1);
    }
    QSettings settings = firewallSettings();
    // The program's two own keys are always checked as well, so a marker written here and not
    // listed in keysAfter fails the row.
    QStringList candidates = keysBefore + keysAfter;
    candidates << QStringLiteral("Firewall/declined/") + kProgram
               << QStringLiteral("Firewall/nativePromptGiven/") + kProgram;
    for (const QString& key : std::as_const(candidates))
        QVERIFY2(settings.value(key, false).toBool() == keysAfter.contains(key), qPrintable(key));
    // The key count catches any other key written, beyond those checked by name.
    QCOMPARE(settings.allKeys().size(), keysAfter.size());
}

QTEST_GUILESS_MAIN(TestFirewall)
#include "tst_firewall.moc"
