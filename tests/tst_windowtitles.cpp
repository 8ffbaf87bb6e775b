// The titles the window system is given, read back from a private X server (Xvfb) as a window manager reads
// them (_NET_WM_NAME): Qt's platform windows append the application display name to a title that does not end
// with it, so QWidget::windowTitle() alone would not show what the user sees.

#include "app/ApplicationSetup.h"
#include "app/GuiUserDialogs.h"
#include "app/MainWindow.h"
#include "support/NetworkSetup.h"
#include "terminal/DebugTerminalWindow.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

// Passed to posix_spawnp so that Xvfb inherits this test's environment unchanged.
extern char** environ;

using namespace krv;

namespace {

// Both timeouts are in milliseconds. kServerStartMs bounds each single wait for output from Xvfb,
// not the whole start-up.
constexpr int kServerStartMs = 15000;
constexpr int kWindowWaitMs = 15000;

// An X server of this test's own: Xvfb picks a free display and writes its number to the descriptor given
// with -displayfd.
class PrivateXServer
{
public:
    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Ends and reaps Xvfb only when a spawn succeeded. In main the server is declared before the
    // QApplication, so this runs after Qt has closed its X connection.
    ~PrivateXServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The display name (":N"), or an empty text with `error` set.
    QByteArray start(QByteArray& error)
    {
        int pipeFds[2];
        // O_CLOEXEC keeps both pipe ends out of Xvfb. Only the dup2 copy on descriptor 3 reaches
        // it.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            error = "cannot make a pipe";
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3); // dup2 leaves the copy open across exec
        // Xvfb's stdout and stderr go to /dev/null, so only the display number comes back, through
        // descriptor 3.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Writable arrays, because posix_spawnp takes an argv of non-const char pointers.
        char program[] = "Xvfb";
        char displayFd[] = "-displayfd";
        char three[] = "3";
        char noListen[] = "-nolisten";
        char tcp[] = "tcp";
        char screen[] = "-screen";
        char zero[] = "0";
        char geometry[] = "1280x1024x24";
        char* arguments[] = {program, displayFd, three, noListen, tcp, screen, zero, geometry, nullptr};
        // posix_spawnp looks Xvfb up on PATH. It returns an error number rather than setting
        // errno.
        const int spawned = posix_spawnp(&m_pid, program, &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (spawned != 0) {
            ::close(pipeFds[0]);
            m_pid = -1;
            error = "cannot start Xvfb (scripts/install-deps.sh installs it)";
            return {};
        }
        QByteArray number;
        pollfd reader{pipeFds[0], POLLIN, 0};
        // Reads until a newline arrives. The loop stops early when a poll times out, on a read
        // error, or at end of file.
        while (!number.endsWith('\n') && ::poll(&reader, 1, kServerStartMs) > 0) {
            char buffer[16];
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, got);
        }
        ::close(pipeFds[0]);
        // If Xvfb started but never wrote a full line, m_pid stays set and the destructor still
        // stops it.
        if (!number.endsWith('\n')) {
            error = "Xvfb did not say which display it serves";
            return {};
        }
        // For example, Xvfb writes "99\n", trimming drops the newline, and the result is ":99".
        return ':' + number.trimmed();
    }

private:
    pid_t m_pid = -1;
};

xcb_connection_t* connection()
{
    // Queries go through the application's own X connection, which exists only on the xcb platform
    // that initTestCase checks.
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char* name)
{
    // The second argument is 0, so the server creates the atom if it is missing. XCB_ATOM_NONE
    // comes back only when no reply arrives.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection(), 0, xcb_atom_t(qstrlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection(), cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    // The length counts 32-bit units, so at most 16 KiB of the property is read.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection(), 0, window, name, type, 0, 4096);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection(), cookie, nullptr), &std::free);
    // A missing property comes back with type NONE, so it and any property of another type both
    // give an empty result.
    if (!reply || reply->type != type)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The title a window manager shows for the X window.
QString windowSystemTitle(xcb_window_t window)
{
    // Both atoms are interned on each call, at the cost of two round trips.
    return QString::fromUtf8(property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
}

QString windowSystemTitle(const QWidget& widget)
{
    // winId() creates the native window if the widget has none yet.
    return windowSystemTitle(xcb_window_t(widget.winId()));
}

// The titles of the top-level X windows that process `pid` made.
QStringList titlesOfProcess(qint64 pid)
{
    // Only the first screen's root is searched, which is the single screen Xvfb was given.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root), nullptr), &std::free);
    QStringList titles;
    if (!tree)
        return titles;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // Windows without a 32-bit _NET_WM_PID are skipped. The value is read in the byte order
        // xcb returns it.
        const QByteArray owner = property(children[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (owner.size() == 4 && *reinterpret_cast<const quint32*>(owner.constData()) == quint32(pid))
            titles.append(windowSystemTitle(children[i]));
    }
    return titles;
}

enum class Window { Main, ZeltaTerminal, GatewayTerminal };
enum class Box { Information, Warning, Critical, Question, Text };

QString mainWindowTitle()
{
    // KRV_VERSION is pasted in by string-literal concatenation at compile time.
    return QStringLiteral("KRV Device Manager (v" KRV_VERSION ")");
}

} // namespace

// Both enums must be metatypes for QTest::addColumn and QFETCH to carry them.
Q_DECLARE_METATYPE(Window)
Q_DECLARE_METATYPE(Box)

class TestWindowTitles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windows_data();
    void windows();
    void boxes_data();
    void boxes();
    void theProgramsMainWindow();
};

void TestWindowTitles::initTestCase()
{
    KRV_REQUIRE_ISOLATED_NETWORK();
    // The xcb helpers above work only on this platform, and main forces it through
    // QT_QPA_PLATFORM.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestWindowTitles::windows_data()
{
    QTest::addColumn<Window>("window");
    QTest::addColumn<QString>("title");

    QTest::newRow("main window") << Window::Main << mainWindowTitle();
    QTest::newRow("ZELTA terminal") << Window::ZeltaTerminal
                                    << QStringLiteral("ZELTA Debug Logger IP:127.0.0.2:62095 HW:A410");
    QTest::newRow("gateway terminal") << Window::GatewayTerminal
                                      << QStringLiteral("ZELTA Debug Logger IP:127.0.0.3:62100 HW:F932");
}

void TestWindowTitles::windows()
{
    QFETCH(Window, window);
    QFETCH(QString, title);

    // The widget is owned here and destroyed at the end of each row.
    std::unique_ptr<QWidget> widget;
    switch (window) {
    case Window::Main:
        widget = std::make_unique<MainWindow>(nullptr);
        break;
    case Window::ZeltaTerminal:
        widget = std::make_unique<DebugTerminalWindow>(QStringLiteral("127.0.0.2"), 62095, QStringLiteral("A410"),
                                                       nullptr, nullptr);
        break;
    case Window::GatewayTerminal:
        widget = std::make_unique<DebugTerminalWindow>(QStringLiteral("127.0.0.3"), 62100, QStringLiteral("F932"),
                                                       nullptr, nullptr);
        break;
    }
    // Keeps Qt from deleting the widget on close, which would clash with the unique_ptr's
    // ownership.
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));

    // Compares Qt's own title first, then polls, because the X property is set asynchronously
    // after the window is exposed. Both must equal the expected text, so nothing may have been
    // appended on the way to the window system.
    QCOMPARE(widget->windowHandle()->title(), title);
    QTRY_COMPARE_WITH_TIMEOUT(windowSystemTitle(*widget), title, kWindowWaitMs);
}

void TestWindowTitles::boxes_data()
{
    QTest::addColumn<Box>("box");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");

    const QString programName = QStringLiteral("KRV Device Manager");
    // An untitled box is expected to show the program name.
    QTest::newRow("untitled information") << Box::Information << QString() << programName;
    QTest::newRow("untitled warning") << Box::Warning << QString() << programName;
    QTest::newRow("untitled critical") << Box::Critical << QString() << programName;
    QTest::newRow("untitled question") << Box::Question << QString() << programName;
    QTest::newRow("untitled text question") << Box::Text << QString() << programName;
    QTest::newRow("titled warning") << Box::Warning << QStringLiteral("ERROR") << QStringLiteral("ERROR");
    QTest::newRow("titled text question") << Box::Text << QStringLiteral("Password") << QStringLiteral("Password");
}

void TestWindowTitles::boxes()
{
    QFETCH(Box, box);
    QFETCH(QString, title);
    QFETCH(QString, shown);

    // Reads the title of the box once it is on screen, then dismisses it so that the call returns.
    QString seen;
    // showMessage and askText block in a nested event loop, and this timer fires inside it every
    // 20 ms.
    QTimer watcher;
    watcher.setInterval(20);
    QElapsedTimer waited;
    waited.start();
    connect(&watcher, &QTimer::timeout, &watcher, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            seen = windowSystemTitle(*dialog);
            // After 15 s the box is closed even when its title is still empty, so the row fails at
            // the QCOMPARE instead of hanging.
            if (!seen.isEmpty() || waited.elapsed() > kWindowWaitMs)
                dialog->done(QDialog::Rejected);
        }
    });
    watcher.start();

    GuiUserDialogs dialogs;
    if (box == Box::Text) {
        dialogs.askText({.title = title, .label = QStringLiteral("Password:")});
    } else {
        UserDialogs::Message message{.title = title, .text = QStringLiteral("Text of the box.")};
        // Maps the row's Box onto UserDialogs::Kind. The Text case never reaches here.
        message.kind = box == Box::Information ? UserDialogs::Kind::Information
                       : box == Box::Warning   ? UserDialogs::Kind::Warning
                       : box == Box::Critical  ? UserDialogs::Kind::Critical
                                               : UserDialogs::Kind::Question;
        // Only the question box gets Yes and No buttons.
        if (box == Box::Question)
            message.buttons = UserDialogs::Yes | UserDialogs::No;
        dialogs.showMessage(message);
    }
    QCOMPARE(seen, shown);
}

// main itself, as the user starts it: its main window's title as the window system has it.
void TestWindowTitles::theProgramsMainWindow()
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The program inherits DISPLAY, set in main, and so opens its windows on the private server.
    // ForwardedErrorChannel lets its stderr show in the test output.
    program.start(QStringLiteral(KRV_DEVICE_MANAGER_PATH), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // The program is killed and reaped on every exit path, including a failing QCOMPARE.
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });

    QStringList titles;
    QElapsedTimer waited;
    waited.start();
    // The loop ends when the main title appears, after kWindowWaitMs, or when the program exits.
    while (!titles.contains(mainWindowTitle()) && waited.elapsed() < kWindowWaitMs &&
           program.state() == QProcess::Running) {
        QTest::qWait(50);
        titles = titlesOfProcess(program.processId());
        titles.removeAll(QString()); // the program's windows before they are titled, and Qt's own helpers
    }
    // Requires exactly one titled top-level window, carrying the main title.
    QCOMPARE(titles, QStringList{mainWindowTitle()});
}

// main is written out because the X server must be running and DISPLAY set before QApplication
// connects.
int main(int argc, char* argv[])
{
    // Declared before the application so that it is destroyed after it.
    PrivateXServer server;
    QByteArray error;
    const QByteArray display = server.start(error);
    if (display.isEmpty()) {
        std::fprintf(stderr, "tst_windowtitles: %s\n", error.constData());
        // Returns before any QApplication is made, because no display exists to connect to.
        return 1;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    setUpDesktopApplication(app);
    TestWindowTitles test;
    // Records the source directory for QFINDTESTDATA.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowtitles.moc"
