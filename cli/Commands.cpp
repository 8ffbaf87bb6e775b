#include "cli/Commands.h"

#include "cli/BoardConfig.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Fleet.h"
#include "cli/Targets.h"
#include "cli/Terminal.h"
#include "comm/KRVController.h"
#include "comm/Stopwatch.h"
#include "controllers/CreateController.h"
#include "controllers/FpgaTargets.h"
#include "controllers/SetIpOfAllDevices.h"
#include "controllers/ZELTA.h"
#include "models/DeviceTableModel.h"
#include "protocol/BoardFamily.h"
#include "protocol/Ipv4.h"
#include "services/NewAddress.h"
#include "terminal/DebugTerminal.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <memory>

namespace krv::cli {

namespace {

const QString kLeftInBootLoader = QStringLiteral("left in the boot loader: program it again");

// Stops a command that would ask before sending: without --yes (or --interactive) nothing is sent.
bool confirmedUpFront(const Options& options, Console& console, const QString& what)
{
    if (options.yes || options.interactive)
        return true;
    console.note(QString(), QStringLiteral("%1: nothing was sent. %2 asks for confirmation: give --yes to confirm "
                                           "(or --interactive to be asked).")
                                .arg(options.command, what));
    return false;
}

// The results a command adds for named boards the scan did not find: they never answered.
QList<BoardResult> missingResults(const QStringList& missing, const QString& operation)
{
    QList<BoardResult> results;
    for (const QString& board : missing)
        results.append({board, QString(), operation, Outcome::Kind::NoAnswer, QStringLiteral("did not answer the scan"), 0});
    return results;
}

int report(const Options& options, Console& console, const QList<BoardResult>& results)
{
    if (options.json) {
        for (const BoardResult& result : results)
            console.out(resultJson(result));
    } else {
        console.out(summaryTable(results));
    }
    return exitCodeFor(results);
}

// Scans, then picks the boards the command works on. Nothing (after telling why) when the command must end
// with a usage error: a named board it cannot work on, or no board at all.
std::optional<Targets> findTargets(const Options& options, Console& console,
                                   std::optional<BoardOperation> operation)
{
    Options named = options;
    if (!options.all && options.boards.isEmpty() && options.positional.isEmpty()) {
        console.note(QString(), QStringLiteral("%1: name the boards with --board IP or --all").arg(options.command));
        return std::nullopt;
    }
    const ScanResult scan = scanEachBoardOnce();
    if (!scan.error.isEmpty())
        console.note(QString(), scan.error);
    Targets targets = selectTargets(named, scan.records, operation);
    for (const QString& board : std::as_const(targets.missing))
        console.note(board, QStringLiteral("did not answer the scan"));
    if (!targets.error.isEmpty()) {
        console.note(QString(), QStringLiteral("%1: nothing was sent: %2").arg(options.command, targets.error));
        return std::nullopt;
    }
    if (targets.boards.isEmpty()) {
        console.note(QString(), QStringLiteral("%1: no board matches the targets").arg(options.command));
        return std::nullopt;
    }
    return targets;
}

// The options with the positional board addresses (after the file, for flash and fpga) moved to --board.
std::optional<Options> withPositionalBoards(const Options& options, qsizetype first, Console& console)
{
    Options moved = options;
    const QStringList extra = options.positional.mid(first);
    moved.positional = options.positional.mid(0, first);
    for (const QString& text : extra) {
        const std::optional<QString> address = typedAddress(text);
        if (!address) {
            console.note(QString(), QStringLiteral("%1: %2 is not a board address (four numbers 0 to 255)")
                                        .arg(options.command, text));
            return std::nullopt;
        }
        moved.boards.append(*address);
    }
    if (moved.all && !moved.boards.isEmpty()) {
        console.note(QString(), QStringLiteral("give either board addresses or --all, not both"));
        return std::nullopt;
    }
    return moved;
}

int runFleet(const Options& options, Console& console, const Targets& targets, const QString& stoppedState,
             const FleetReport::Job& job)
{
    FleetReport fleet(console, options.command, stoppedState);
    QList<BoardResult> results = fleet.run(targets.boards, options.jobs, job);
    results.append(missingResults(targets.missing, options.command));
    return report(options, console, results);
}

// ---- scan ------------------------------------------------------------------------------------------------

int scan(const Options& options, Console& console)
{
    const ScanResult found = scanEachBoardOnce(options.adapter);
    if (!found.error.isEmpty()) {
        console.note(QString(), found.error);
        return kExitFailed;
    }
    DeviceTableModel model;
    for (const DeviceRecord& record : found.records)
        model.addRecord(record);
    auto cell = [&model](int row, int column) {
        return model.data(model.index(row, column), Qt::DisplayRole).toString();
    };
    if (options.json) {
        for (int row = 0; row < model.rowCount(); ++row) {
            const QJsonObject object{
                {QStringLiteral("ip"), cell(row, DeviceTableModel::IpAddressColumn)},
                {QStringLiteral("family"), familyOf(found.records.at(row))},
                {QStringLiteral("model"), cell(row, DeviceTableModel::HardwareColumn)},
                {QStringLiteral("firmware"), cell(row, DeviceTableModel::FirmwareColumn)},
                {QStringLiteral("serial"), cell(row, DeviceTableModel::SerialNumberColumn)},
                {QStringLiteral("fpga"), cell(row, DeviceTableModel::FpgaColumn)},
                {QStringLiteral("bootloader"), cell(row, DeviceTableModel::BootLoaderColumn)},
                {QStringLiteral("adapter"), cell(row, DeviceTableModel::AdapterIpColumn)},
                {QStringLiteral("mode"), cell(row, DeviceTableModel::ModeColumn)}};
            console.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        }
        return kExitOk;
    }
    if (found.records.isEmpty()) {
        console.note(QString(), QStringLiteral("no boards found"));
        return kExitOk;
    }
    QList<QStringList> rows;
    QStringList header;
    for (int column = 0; column < DeviceTableModel::ColumnCount; ++column)
        header.append(model.headerData(column, Qt::Horizontal).toString());
    rows.append(header);
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < DeviceTableModel::ColumnCount; ++column)
            cells.append(cell(row, column));
        rows.append(cells);
    }
    console.out(alignedColumns(rows));
    return kExitOk;
}

// ---- operations on fleets ----------------------------------------------------------------------------------

// Loads the image through the driver of `board`'s family, with the checks and messages of Load File.
Outcome loadImage(const DeviceRecord& board, const QString& path, Console& console)
{
    const std::unique_ptr<KRVController> loader = createController(identityOf(board));
    QObject::connect(
        loader.get(), &KRVController::firmwareInfoChanged, loader.get(),
        [&console](const QString& text) {
            if (text.contains(u'\n')) // the description of a loaded image, not the "No File Loaded" on the way
                console.note(QString(), QStringLiteral("image: ") + text);
        },
        Qt::DirectConnection);
    return loader->loadFirmwareFile(path.toStdString());
}

int flash(const Options& typed, Console& console)
{
    const std::optional<Options> parsed = withPositionalBoards(typed, 1, console);
    if (!parsed)
        return kExitUsage;
    const Options& options = *parsed;
    if (!confirmedUpFront(options, console, QStringLiteral("Programming (the power warning)")))
        return kExitUsage;
    std::optional<Targets> targets = findTargets(options, console, BoardOperation::Flash);
    if (!targets)
        return kExitUsage;
    const Family family = families::forModel(targets->boards.first().hardware).family;
    for (const DeviceRecord& record : std::as_const(targets->boards)) {
        if (families::forModel(record.hardware).family != family) {
            console.note(QString(), QStringLiteral("flash: nothing was sent: the targets hold ZELTA boards and "
                                                   "MERIDIANIX gateways, and one image fits one family; narrow "
                                                   "them with --model"));
            return kExitUsage;
        }
    }
    if (!loadImage(targets->boards.first(), options.positional.first(), console))
        return kExitUsage;
    return runFleet(options, console, *targets, kLeftInBootLoader,
                    [](KRVController& board) { return board.programFlash(); });
}

int verify(const Options& typed, Console& console)
{
    const std::optional<Options> parsed = withPositionalBoards(typed, 1, console);
    if (!parsed)
        return kExitUsage;
    const Options& options = *parsed;
    std::optional<Targets> targets = findTargets(options, console, BoardOperation::Verify);
    if (!targets)
        return kExitUsage;
    if (!loadImage(targets->boards.first(), options.positional.first(), console))
        return kExitUsage;
    return runFleet(options, console, *targets, QStringLiteral("verification stopped: not verified"),
                    [](KRVController& board) {
                        Outcome outcome = board.verifyFlash();
                        if (outcome.kind == Outcome::Kind::Done) {
                            outcome.message = QStringLiteral("SUCCESS: Verification Complete");
                            UserDialogs::information(nullptr, QString(), outcome.message);
                        }
                        return outcome;
                    });
}

int fpga(const Options& typed, Console& console)
{
    const std::optional<Options> parsed = withPositionalBoards(typed, 1, console);
    if (!parsed)
        return kExitUsage;
    const Options& options = *parsed;
    if (!confirmedUpFront(options, console, QStringLiteral("FPGA programming (the power warning)")))
        return kExitUsage;
    const QString path = options.positional.first();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        console.note(QString(), QStringLiteral("fpga: nothing was sent: %1: %2").arg(path, file.errorString()));
        return kExitUsage;
    }
    file.close();
    const bool slow = options.slow;
    std::optional<Targets> targets =
        findTargets(options, console, slow ? BoardOperation::SlowFpga : BoardOperation::FastFpga);
    if (!targets)
        return kExitUsage;
    const std::string file8 = path.toStdString();
    return runFleet(options, console, *targets, QStringLiteral("FPGA left half programmed: program it again"),
                    [slow, file8](KRVController& board) {
                        return board.programFpga(*fpgaTargetCode(board.hardwareModel(), slow), file8);
                    });
}

int restart(const Options& typed, Console& console, bool toLoader)
{
    const std::optional<Options> parsed = withPositionalBoards(typed, 0, console);
    if (!parsed)
        return kExitUsage;
    const Options& options = *parsed;
    if (toLoader && !confirmedUpFront(options, console, QStringLiteral("Switching to the boot loader")))
        return kExitUsage;
    std::optional<Targets> targets = findTargets(options, console, BoardOperation::Restart);
    if (!targets)
        return kExitUsage;
    return runFleet(options, console, *targets, QStringLiteral("stopped before it was back: check it with info"),
                    [toLoader](KRVController& board) {
                        return toLoader ? board.switchToLoader() : board.rebootDevice();
                    });
}

int standalone(const Options& typed, Console& console)
{
    const std::optional<Options> parsed = withPositionalBoards(typed, 0, console);
    if (!parsed)
        return kExitUsage;
    std::optional<Targets> targets = findTargets(*parsed, console, BoardOperation::SaveToFlash);
    if (!targets)
        return kExitUsage;
    return runFleet(*parsed, console, *targets, QString(),
                    [](KRVController& board) { return board.saveConfigToFlash(); });
}

// ---- addresses ---------------------------------------------------------------------------------------------

// The checks the Boot Loader tab makes on a typed new address. Empty when it may be sent.
QString refuseNewAddress(const QString& text, std::string& normalised)
{
    const NewAddress typed = checkNewAddress(text);
    if (typed.refusal == NewAddress::Refusal::NotAnAddress)
        return QStringLiteral("%1 is not an address (four numbers 0 to 255)").arg(text);
    if (!typed.accepted())
        return typed.refusalText();
    normalised = typed.text();
    return QString();
}

int setIp(const Options& typed, Console& console)
{
    Options options = typed;
    const QString newText = options.positional.takeLast();
    std::string newIp;
    const QString refused = refuseNewAddress(newText, newIp);
    if (!refused.isEmpty()) {
        console.note(QString(), QStringLiteral("set-ip: nothing was sent: %1").arg(refused));
        return kExitUsage;
    }
    if (!confirmedUpFront(options, console, QStringLiteral("A new address")))
        return kExitUsage;
    if (options.all) {
        BoardLog log;
        Outcome outcome;
        {
            const TerminalDialogs::Scope scope(log);
            outcome = setIpOfAllDevices(newIp);
        }
        if (outcome.failed())
            return kExitFailed;
        // A broadcast: sent, and never answered.
        console.note(QString(), QStringLiteral("New IP Address Message Sent. Please restart the devices for new IP "
                                               "Address to take effect"));
        return kExitOk;
    }
    const std::optional<Options> parsed = withPositionalBoards(options, 0, console);
    if (!parsed)
        return kExitUsage;
    std::optional<Targets> targets = findTargets(*parsed, console, BoardOperation::NewAddress);
    if (!targets)
        return kExitUsage;
    return runFleet(*parsed, console, *targets, QString(),
                    [newIp](KRVController& board) { return board.setIpAddress(newIp); });
}

int autoIp(const Options& options, Console& console)
{
    if (!confirmedUpFront(options, console, QStringLiteral("Giving every ZELTA board a.b.c.95")))
        return kExitUsage;
    BoardLog log;
    Outcome outcome;
    {
        const TerminalDialogs::Scope scope(log);
        outcome = ZELTA::autoAssignIp();
    }
    return outcome.failed() ? kExitFailed : kExitOk;
}

// ---- one board -----------------------------------------------------------------------------------------------

std::optional<DeviceRecord> findOneBoard(const Options& typed, Console& console, qsizetype boardArgument)
{
    Options options = typed;
    if (options.boards.isEmpty()) {
        const std::optional<QString> address = typedAddress(options.positional.value(boardArgument));
        if (!address) {
            console.note(QString(), QStringLiteral("%1: %2 is not a board address (four numbers 0 to 255)")
                                        .arg(options.command, options.positional.value(boardArgument)));
            return std::nullopt;
        }
        options.boards = {*address};
    }
    const ScanResult scan = scanEachBoardOnce();
    const Targets targets = selectTargets(options, scan.records, std::nullopt);
    if (targets.boards.isEmpty()) {
        console.note(options.boards.first(), QStringLiteral("did not answer the scan"));
        return std::nullopt;
    }
    return targets.boards.first();
}

int info(const Options& options, Console& console)
{
    const std::optional<DeviceRecord> board = findOneBoard(options, console, 0);
    if (!board)
        return kExitFailed;
    const std::unique_ptr<KRVController> controller = createController(identityOf(*board));
    BoardLog log{QString::fromStdString(board->ipAddress), {}};
    const TerminalDialogs::Scope scope(log);
    if (!controller->checkPresence(1000).succeeded())
        return kExitFailed;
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
                           {QStringLiteral("config"), configJson(config)}};
        console.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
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
    return config.received || config.kind == BoardConfig::Kind::None ? kExitOk : kExitFailed;
}

int config(const Options& options, Console& console)
{
    const std::optional<DeviceRecord> board = findOneBoard(options, console, 0);
    if (!board)
        return kExitFailed;
    if (const QString refused = whyNot(*board, BoardOperation::Configuration); !refused.isEmpty()) {
        console.note(QString::fromStdString(board->ipAddress), QStringLiteral("config: %1").arg(refused));
        return kExitUsage;
    }
    const QStringList assignments = options.boards.isEmpty() ? options.positional.mid(1) : options.positional;
    const std::unique_ptr<KRVController> controller = createController(identityOf(*board));
    BoardLog log{QString::fromStdString(board->ipAddress), {}};
    const TerminalDialogs::Scope scope(log);
    BoardConfig current = readBoardConfig(*controller);
    if (!current.received) {
        console.note(log.board, QStringLiteral("config: the board sent no configuration"));
        return kExitFailed;
    }
    if (assignments.isEmpty()) {
        console.out(options.json ? QString::fromUtf8(QJsonDocument(configJson(current)).toJson(QJsonDocument::Compact))
                                 : configText(current));
        return kExitOk;
    }
    BoardConfig wanted = current;
    for (const QString& assignment : assignments) {
        const QString refused = applyAssignment(wanted, assignment);
        if (!refused.isEmpty()) {
            console.note(log.board, QStringLiteral("config: nothing was written: %1").arg(refused));
            return kExitUsage;
        }
    }
    const bool written = !writeBoardConfig(*controller, current, wanted).failed();
    const BoardConfig after = readBoardConfig(*controller);
    console.out(options.json ? QString::fromUtf8(QJsonDocument(configJson(after)).toJson(QJsonDocument::Compact))
                             : configText(after));
    if (!written || !after.received || !sameSettings(after, wanted)) {
        console.note(log.board, QStringLiteral("config: the board does not hold what was written"));
        return kExitFailed;
    }
    return kExitOk;
}

int streamLog(const Options& options, Console& console)
{
    const std::optional<DeviceRecord> board = findOneBoard(options, console, 0);
    if (!board)
        return kExitFailed;
    const int port = families::forModel(board->hardware).port;
    QThread thread;
    DebugTerminal terminal;
    terminal.moveToThread(&thread);
    bool lineOpen = false;
    QObject::connect(
        &terminal, &DebugTerminal::lineReceived, &terminal,
        [&console, &lineOpen](const QString& text) {
            console.outRaw(text);
            lineOpen = !text.endsWith(u'\n');
        },
        Qt::DirectConnection);
    thread.start();
    QMetaObject::invokeMethod(&terminal, "startClient", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(board->ipAddress)), Q_ARG(int, port));
    Stopwatch running;
    running.start();
    while (!interruptRequested() && (!options.seconds || running.elapsedMs() < *options.seconds * 1000.0))
        QThread::msleep(20);
    terminal.stop();
    thread.quit();
    thread.wait();
    if (lineOpen)
        console.outRaw(QStringLiteral("\n"));
    return kExitOk;
}

} // namespace

int runCommand(const Options& options, Console& console)
{
    const QString& command = options.command;
    if (command == u"scan")
        return scan(options, console);
    if (command == u"info")
        return info(options, console);
    if (command == u"flash")
        return flash(options, console);
    if (command == u"verify")
        return verify(options, console);
    if (command == u"fpga")
        return fpga(options, console);
    if (command == u"reboot" || command == u"loader")
        return restart(options, console, command == u"loader");
    if (command == u"standalone")
        return standalone(options, console);
    if (command == u"set-ip")
        return setIp(options, console);
    if (command == u"auto-ip")
        return autoIp(options, console);
    if (command == u"config")
        return config(options, console);
    if (command == u"log")
        return streamLog(options, console);
    return kExitUsage;
}

} // namespace krv::cli
