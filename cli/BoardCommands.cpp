/*
 * Runs the one-board commands and the many-board log command, each ending in an exit status. Each
 * one-board command starts in findOneBoard, which scans for the one address named by --board or
 * the first positional argument. info and config then talk to that board through a KRVController
 * made for it. streamLog and logAll each run a DebugTerminal on a thread of its own and wait in
 * waitForTheEnd until an interrupt or the end of --seconds. After that wait, the terminals are
 * stopped and their threads joined before anything they wrote to is read or closed.
 */
#include "cli/BoardCommands.h"

#include "cli/BoardConfig.h"
#include "cli/CommandLine.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Targets.h"
#include "cli/Terminal.h"
#include "comm/KRVController.h"
#include "comm/Stopwatch.h"
#include "controllers/CreateController.h"
#include "protocol/BoardFamily.h"
#include "terminal/DebugTerminal.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <memory>
#include <vector>

namespace krv::cli {

namespace {

// Poll period of waitForTheEnd: an interrupt or the end of --seconds is seen within about 20 ms,
// and the loop sleeps rather than spins.
constexpr int kInterruptPollMs = 20;

// Scans for the one board a command names. Nothing, after telling why, when it did not answer the scan or
// cannot be reached from here.
std::optional<DeviceRecord> findOneBoard(const Options& typed, Console& console)
{
    // A copy, so the address taken from the first positional argument can be put in boards without
    // changing the caller's options.
    Options options = typed;
    if (options.boards.isEmpty()) {
        const std::optional<QString> address = typedAddress(options.positional.value(0));
        if (!address) {
            console.note(QString(), QStringLiteral("%1: %2 is not a board address (four numbers 0 to 255)")
                                        .arg(options.command, options.positional.value(0)));
            return std::nullopt;
        }
        options.boards = {*address};
    }
    // The scan's records are narrowed to the named address; a selection error means only the scan
    // went out.
    const ScanResult scan = findBoards(options, console);
    const Targets targets = selectTargets(options, scan.records, std::nullopt);
    if (!targets.error.isEmpty()) {
        console.note(QString(), QStringLiteral("%1: nothing but the scan was sent: %2").arg(options.command, targets.error));
        return std::nullopt;
    }
    // An empty selection after an interrupt stays silent, because noBoardStatus reports the
    // interruption through the exit status instead.
    if (targets.boards.isEmpty()) {
        if (!interruptRequested())
            console.note(options.boards.first(), QStringLiteral("did not answer the scan"));
        return std::nullopt;
    }
    // Only the first selected board is used.
    return targets.boards.first();
}

int noBoardStatus()
{
    // An interrupt outranks the usage status, so a Ctrl-C during the scan reports as an
    // interruption rather than as "no matching board".
    return interruptRequested() ? interruptedStatus() : kExitUsage;
}

QString compactJson(const QJsonObject& object)
{
    // Compact, so each --json result is one line of standard output.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One board's log written to a file of its own, from the board's terminal thread: each piece is written as
// it arrives, so nothing of it waits in memory, and no board's flood reaches another board's file.
class LogFile
{
public:
    LogFile(const DeviceRecord& board, const QString& folder)
        : m_address(QString::fromStdString(board.ipAddress)),
          m_port(families::forModel(board.hardware).port),
          m_file(QDir(folder).filePath(m_address + QStringLiteral(".log")))
    {
    }

    const QString& address() const { return m_address; }
    QString path() const { return m_file.fileName(); }
    // Append keeps whatever an earlier run wrote to the same board's file.
    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text); }
    QString errorString() const { return m_file.errorString(); }

    // The terminal is moved to m_thread before the thread starts, and startClient is queued, so it
    // runs on that thread. The slots are direct connections, so they also run on that thread as
    // each piece arrives.
    void start(Console& console)
    {
        m_terminal.setStatusSeparate(true);
        m_terminal.moveToThread(&m_thread);
        QObject::connect(
            &m_terminal, &DebugTerminal::lineReceived, &m_terminal,
            [this](const QString& text) {
                // Flushed piece by piece, so what has arrived is on disk without waiting for
                // close.
                m_file.write(text.toUtf8());
                m_file.flush();
            },
            Qt::DirectConnection);
        QObject::connect(
            &m_terminal, &DebugTerminal::statusReported, &m_terminal,
            [&console, this](const QString& message) { console.note(m_address, message); }, Qt::DirectConnection);
        m_thread.start();
        QMetaObject::invokeMethod(&m_terminal, "startClient", Qt::QueuedConnection, Q_ARG(QString, m_address),
                                  Q_ARG(int, m_port));
    }

    // Order matters: the terminal is stopped and its thread quit and joined before the file
    // closes, so no slot can write into a closed file.
    void stop()
    {
        m_terminal.stop();
        m_thread.quit();
        m_thread.wait();
        m_file.close();
    }

private:
    QString m_address;
    int m_port;
    QFile m_file;
    // Declared before m_terminal, so the terminal is destroyed first and the thread last.
    QThread m_thread;
    DebugTerminal m_terminal;
};

// Waits for Ctrl-C, SIGTERM or the end of --seconds.
void waitForTheEnd(const Options& options)
{
    Stopwatch running;
    running.start();
    // With no --seconds only an interrupt ends the wait; with --seconds 5 it also ends once 5000
    // ms have passed on the stopwatch.
    while (!interruptRequested() && (!options.seconds || running.elapsedMs() < *options.seconds * 1000.0))
        QThread::msleep(kInterruptPollMs);
}

} // namespace

int info(const Options& options, Console& console)
{
    // Scan first; a board that is not found leaves the command before any controller exists.
    const std::optional<DeviceRecord> board = findOneBoard(options, console);
    if (!board)
        return noBoardStatus();
    const std::unique_ptr<KRVController> controller = createController(identityOf(*board));
    BoardLog log{QString::fromStdString(board->ipAddress), {}};
    const TerminalDialogs::Scope scope(log);
    // The presence check is given 1000; a board that fails it gets status failed, and no
    // configuration is requested.
    if (!controller->checkPresence(1000).succeeded())
        return kExitFailed;
    // Read before printing, so both the JSON and the text form carry the same configuration.
    const BoardConfig config = readBoardConfig(*controller);
    if (options.json) {
        QJsonObject object{{QStringLiteral("ip"), QString::fromStdString(board->ipAddress)},
                           {QStringLiteral("family"), familyOf(*board)},
                           {QStringLiteral("model"), QString::fromStdString(board->hardware)},
                           {QStringLiteral("firmware"), QString::fromStdString(board->firmware)},
                           {QStringLiteral("serial"), QString::fromStdString(board->serialNumber)},
                           {QStringLiteral("fpga"), QString::fromStdString(board->fpga)},
                           {QStringLiteral("bootloader"), QString::fromStdString(board->bootLoader)},
                           {QStringLiteral("adapter"), QString::fromStdString(board->adapterIp)},
                           {QStringLiteral("mode"), QString::fromStdString(board->mode)},
                           {QStringLiteral("subnet"), QStringLiteral("same")},
                           {QStringLiteral("config"), configJson(config)}};
        console.out(compactJson(object));
    } else {
        console.out(QStringLiteral("ip %1\nfamily %2\nmodel %3\nfirmware %4\nserial %5\nfpga %6\nbootloader %7\n"
                                   "adapter %8\nmode %9")
                        .arg(QString::fromStdString(board->ipAddress), familyOf(*board),
                             QString::fromStdString(board->hardware), QString::fromStdString(board->firmware),
                             QString::fromStdString(board->serialNumber), QString::fromStdString(board->fpga),
                             QString::fromStdString(board->bootLoader), QString::fromStdString(board->adapterIp),
                             QString::fromStdString(board->mode)));
        console.out(configText(config));
    }
    // A board whose family holds no configuration still ends ok: readBoardConfig leaves received
    // false for Kind::None, and the second test accepts that case.
    return config.received || config.kind == BoardConfig::Kind::None ? kExitOk : kExitFailed;
}

int config(const Options& options, Console& console)
{
    const QStringList assignments = options.boards.isEmpty() ? options.positional.mid(1) : options.positional;
    // Settings are checked for their form before anything goes out.
    for (const QString& assignment : assignments) {
        if (const QString refused = checkAssignment(assignment); !refused.isEmpty()) {
            console.note(QString(), QStringLiteral("config: nothing was sent: %1").arg(refused));
            return kExitUsage;
        }
    }
    // Only after every assignment has passed the form check does the scan go out.
    const std::optional<DeviceRecord> board = findOneBoard(options, console);
    if (!board)
        return noBoardStatus();
    const QString address = QString::fromStdString(board->ipAddress);
    // Boards that cannot take a configuration are refused here, when only the scan has been sent.
    if (const QString refused = whyNot(*board, BoardOperation::Configuration); !refused.isEmpty()) {
        console.note(address, QStringLiteral("config: nothing but the scan was sent: %1").arg(refused));
        return kExitUsage;
    }
    const BoardConfig::Kind kind = families::forModel(board->hardware).configuration;
    // A second check, now with the board's kind: mask=... is refused on a pins-and-options board,
    // and a pin key is refused on a gateway.
    for (const QString& assignment : assignments) {
        if (const QString refused = checkAssignment(assignment, kind); !refused.isEmpty()) {
            console.note(address, QStringLiteral("config: nothing but the scan was sent: %1").arg(refused));
            return kExitUsage;
        }
    }
    const std::unique_ptr<KRVController> controller = createController(identityOf(*board));
    BoardLog log{address, {}};
    const TerminalDialogs::Scope scope(log);
    BoardConfig current = readBoardConfig(*controller);
    // Nothing can be compared or printed without the board's own settings, so a silent board ends
    // the command here.
    if (!current.received) {
        console.note(address, QStringLiteral("config: the board sent no configuration"));
        return kExitFailed;
    }
    auto print = [&options, &console](const BoardConfig& shown) {
        console.out(options.json ? compactJson(configJson(shown)) : configText(shown));
    };
    // With no assignments the command only reads and prints.
    if (assignments.isEmpty()) {
        print(current);
        return kExitOk;
    }
    // The edits go into a copy, so current stays what the board reported and can be compared with
    // wanted.
    BoardConfig wanted = current;
    for (const QString& assignment : assignments) {
        // Catches what the form checks cannot, such as an option name that this board's own list
        // lacks.
        const QString refused = applyAssignment(wanted, assignment);
        if (!refused.isEmpty()) {
            console.note(address, QStringLiteral("config: nothing was written: %1").arg(refused));
            return kExitUsage;
        }
    }
    if (sameSettings(current, wanted)) {
        console.note(address, QStringLiteral("config: the board holds these settings already: nothing was written"));
        print(current);
        return kExitOk;
    }
    if (options.dryRun) {
        // The changes are the lines of the wanted text that are missing from the current text:
        // current IN_EStop1=3 and wanted IN_EStop1=5L give "would set IN_EStop1=5L".
        const QStringList before = configText(current).split(u'\n');
        for (const QString& line : configText(wanted).split(u'\n')) {
            if (!before.contains(line))
                console.note(address, QStringLiteral("would set %1").arg(line));
        }
        print(wanted);
        console.note(QString(), QStringLiteral("config: dry run: nothing was written"));
        return kExitOk;
    }
    const bool written = !writeBoardConfig(*controller, current, wanted).failed();
    // Read back even when the write failed, so the printed configuration is what the board holds
    // now.
    const BoardConfig after = readBoardConfig(*controller);
    print(after);
    // Success needs all three: the write was confirmed, the read-back arrived, and it matches
    // wanted.
    if (!written || !after.received || !sameSettings(after, wanted)) {
        console.note(address, QStringLiteral("config: the board does not hold what was written"));
        return kExitFailed;
    }
    return kExitOk;
}

int streamLog(const Options& options, Console& console)
{
    const std::optional<DeviceRecord> board = findOneBoard(options, console);
    if (!board)
        return noBoardStatus();
    const QString address = QString::fromStdString(board->ipAddress);
    const int port = families::forModel(board->hardware).port;
    QThread thread;
    DebugTerminal terminal;
    // Messages then go to the status signal, which the second connection sends to the console's
    // notes.
    terminal.setStatusSeparate(true); // standard output carries the log alone
    terminal.moveToThread(&thread);
    // Whether the last piece ended mid-line; it is set on the terminal thread and read only after
    // thread.wait(), which orders the two.
    bool lineOpen = false;
    QObject::connect(
        &terminal, &DebugTerminal::lineReceived, &terminal,
        [&console, &lineOpen](const QString& text) {
            console.outRaw(text);
            lineOpen = !text.endsWith(u'\n');
        },
        Qt::DirectConnection);
    QObject::connect(
        &terminal, &DebugTerminal::statusReported, &terminal,
        [&console, &address](const QString& message) { console.note(address, message); }, Qt::DirectConnection);
    thread.start();
    // Queued, so startClient runs on the terminal's thread, not on this one.
    QMetaObject::invokeMethod(&terminal, "startClient", Qt::QueuedConnection, Q_ARG(QString, address),
                              Q_ARG(int, port));
    waitForTheEnd(options);
    // Stopped, quit and joined before lineOpen is read and before the locals the slots capture go
    // out of scope.
    terminal.stop();
    thread.quit();
    thread.wait();
    if (lineOpen)
        console.outRaw(QStringLiteral("\n"));
    return interruptRequested() ? interruptedStatus() : kExitOk;
}

int logAll(const Options& options, Console& console)
{
    // The folder is made before the scan, so a folder that cannot be made fails with nothing sent.
    if (!QDir().mkpath(options.outputDir)) {
        console.note(QString(), QStringLiteral("log: nothing was sent: cannot make the folder %1").arg(options.outputDir));
        return kExitUsage;
    }
    const ScanResult scan = findBoards(options, console);
    // An interrupt during the scan ends the command before any file is opened.
    if (interruptRequested())
        return interruptedStatus();
    const Targets targets = selectTargets(options, scan.records, std::nullopt);
    // Each board that selectTargets left out is named on the console.
    for (const QString& leftOut : targets.leftOut)
        console.note(QString(), leftOut);
    if (targets.boards.isEmpty()) {
        console.note(QString(), QStringLiteral("log: no board answered the scan"));
        return kExitUsage;
    }
    // Held through unique_ptr because each LogFile holds a QFile and a QThread, which can be
    // neither copied nor moved.
    std::vector<std::unique_ptr<LogFile>> files;
    // Every file is opened before any terminal starts: one that fails ends the command with usage
    // status and no logging begun.
    for (const DeviceRecord& board : targets.boards) {
        auto file = std::make_unique<LogFile>(board, options.outputDir);
        if (!file->open()) {
            console.note(QString(), QStringLiteral("log: nothing but the scan was sent: %1: %2").arg(file->path(), file->errorString()));
            return kExitUsage;
        }
        files.push_back(std::move(file));
    }
    // Every board is started before the shared wait, so all the logs run at once.
    for (const auto& file : files) {
        file->start(console);
        console.note(file->address(), QStringLiteral("logging to %1").arg(file->path()));
    }
    waitForTheEnd(options);
    // All stopped before any path is printed; the paths then go to standard output, one per line.
    for (const auto& file : files)
        file->stop();
    for (const auto& file : files)
        console.out(file->path());
    return interruptRequested() ? interruptedStatus() : kExitOk;
}

} // namespace krv::cli
