/*
 * Carries out each krvctl subcommand. runCommand dispatches on the command name to a handler that
 * checks the typed options and files, scans, picks the targets, and then either prints a dry-run
 * plan or runs one job per board through FleetReport and reports the results. flash, verify and
 * fpga work through the first target's driver before anything is sent, and flash and fpga also
 * refuse targets of mixed families. reboot, loader and standalone share one path and differ only
 * in the request and its wording. set-ip takes one of three routes: a broadcast to every board, a
 * broadcast through one adapter, or a request to each named board.
 */
#include "cli/Commands.h"

#include "cli/BoardCommands.h"
#include "cli/CommandLine.h"
#include "cli/CommandSupport.h"
#include "cli/Console.h"
#include "cli/Fleet.h"
#include "cli/Targets.h"
#include "cli/Terminal.h"
#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "controllers/FpgaTargets.h"
#include "controllers/SetIpOfAllDevices.h"
#include "controllers/ZELTA.h"
#include "firmware/FirmwareImage.h"
#include "models/DeviceTableModel.h"
#include "protocol/BoardFamily.h"
#include "protocol/Ipv4.h"
#include "services/NewAddress.h"
#include "services/ProgramJob.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace krv::cli {

namespace {

// Passed to FleetReport as the stopped-state text for a flash job that was cut short.
const QString kLeftInBootLoader = QStringLiteral("left in the boot loader: program it again");

// Runs job on the scanned targets, passing options.jobs through, then appends a NoAnswer result
// for each named board that missed the scan, so those boards show up in the table and are counted
// as failed.
int runFleet(const Options& options, Console& console, const Targets& targets, const QString& stoppedState,
             const FleetReport::Job& job)
{
    FleetReport fleet(console, options.command, stoppedState);
    QList<BoardResult> results = fleet.run(targets.boards, options.jobs, job);
    for (const QString& board : targets.missing)
        results.append({board, QString(), options.command, Outcome::Kind::NoAnswer,
                        QStringLiteral("did not answer the scan"), 0});
    return report(options, console, results);
}

// The scanned record of each target, by address, for jobs that need what the scan said of a board.
QHash<quint32, DeviceRecord> recordsByAddress(const QList<DeviceRecord>& boards)
{
    // Keyed by the parsed IPv4 address so a job, which only has its controller, can find its
    // record through boardAddress(); when two records share an address, the later one replaces the
    // earlier.
    QHash<quint32, DeviceRecord> records;
    for (const DeviceRecord& board : boards)
        records.insert(ipv4::parse(board.ipAddress), board);
    return records;
}

PlannedAction planned(const DeviceRecord& board, const QString& operation, const QString& action,
                      const QString& message)
{
    return {QString::fromStdString(board.ipAddress), QString::fromStdString(board.hardware), operation, action,
            message};
}

// What a board in firmware mode is told, with the way out.
QString withSwitchHint(Outcome outcome)
{
    // Only the firmware-mode refusal gets the --switch hint; every other message passes through
    // unchanged.
    if (outcome.kind == Outcome::Kind::Refused && outcome.message == firmwareModeRefusal())
        return outcome.message + QStringLiteral(": give --switch to switch it into its boot loader first (as "
                                                "krvctl loader does)");
    return outcome.message;
}

// ---- scan ------------------------------------------------------------------------------------------------

int scan(const Options& options, Console& console)
{
    const ScanResult found = findBoards(options, console);
    // Checked before the scan error, so an interrupted scan exits with the signal's status and not
    // as a failure.
    if (interruptRequested())
        return interruptedStatus();
    if (!found.error.isEmpty()) {
        console.note(QString(), found.error);
        return kExitFailed;
    }
    // The rows go through DeviceTableModel so each cell holds the model's display text, with the
    // same formatting in the table and in JSON.
    DeviceTableModel model;
    for (const DeviceRecord& record : found.records)
        model.addRecord(record);
    auto cell = [&model](int row, int column) {
        return model.data(model.index(row, column), Qt::DisplayRole).toString();
    };
    auto subnet = [&found](int row) {
        // Indexes found.records by model row, so it relies on addRecord keeping exactly one row
        // per record, in the order the records were added.
        return isOutsideAdapterSubnet(found.records.at(row)) ? QStringLiteral("other") : QStringLiteral("same");
    };
    // In JSON form an empty scan prints nothing and still succeeds, while the table form notes "no
    // boards found" instead.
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
                {QStringLiteral("mode"), cell(row, DeviceTableModel::ModeColumn)},
                {QStringLiteral("subnet"), subnet(row)}};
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
    // The header takes the model's column titles and then adds the SUBNET column, which is
    // computed here.
    for (int column = 0; column < DeviceTableModel::ColumnCount; ++column)
        header.append(model.headerData(column, Qt::Horizontal).toString());
    header.append(QStringLiteral("SUBNET"));
    rows.append(header);
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < DeviceTableModel::ColumnCount; ++column)
            cells.append(cell(row, column));
        cells.append(subnet(row));
        rows.append(cells);
    }
    console.out(alignedColumns(rows));
    return kExitOk;
}

// ---- operations on fleets ----------------------------------------------------------------------------------

// Loads the image through the driver of `board`'s family, with the checks and messages of Load File.
Outcome loadImage(const DeviceRecord& board, const QString& path, Console& console)
{
    // A scratch controller for the board's family, destroyed on return; it is used only for
    // loading the image and for its messages.
    const std::unique_ptr<KRVController> loader = createController(identityOf(board));
    // DirectConnection runs the lambda inside loadFirmwareFile itself, so the image note is
    // printed before this function returns.
    QObject::connect(
        loader.get(), &KRVController::firmwareInfoChanged, loader.get(),
        [&console](const QString& text) {
            if (text.contains(u'\n')) // the description of a loaded image, not the "No File Loaded" on the way
                console.note(QString(), QStringLiteral("image: ") + text);
        },
        Qt::DirectConnection);
    return loader->loadFirmwareFile(path.toStdString());
}

// The targets of flash and fpga, after the file checks: every board of one family.
std::optional<Targets> downloadTargets(const Options& options, Console& console, BoardOperation operation)
{
    std::optional<Targets> targets = findTargets(options, console, operation);
    if (!targets)
        return std::nullopt;
    // The first board's family is the reference. findTargets returns nothing rather than an empty
    // list, so a first board always exists. Example: --all over boards of two families stops here,
    // before anything but the scan is sent.
    const Family family = families::forModel(targets->boards.first().hardware).family;
    for (const DeviceRecord& record : std::as_const(targets->boards)) {
        if (families::forModel(record.hardware).family != family) {
            console.note(QString(), QStringLiteral("%1: nothing but the scan was sent: the targets hold boards of several "
                                                   "families, and one file fits one family; narrow them with "
                                                   "--model")
                                        .arg(options.command));
            return std::nullopt;
        }
    }
    return targets;
}

int flash(const Options& typed, Console& console)
{
    const std::optional<Options> parsed = withPositionalBoards(typed, 1, console);
    if (!parsed)
        return kExitUsage;
    const Options& options = *parsed;
    const QString path = options.positional.first();
    // The image is checked before the confirmation and before the scan, so a bad file sends
    // nothing at all.
    if (const QString unusable = unusableImage(path); !unusable.isEmpty()) {
        console.note(QString(), QStringLiteral("flash: nothing was sent: %1").arg(unusable));
        return kExitUsage;
    }
    // Confirmation is asked before the scan, while refusedForMany has to wait until after it
    // because it needs the number of targets.
    if (!confirmedUpFront(options, console, QStringLiteral("Programming (the power warning)")))
        return kExitUsage;
    const std::optional<Targets> targets = downloadTargets(options, console, BoardOperation::Flash);
    if (!targets)
        return interruptRequested() ? interruptedStatus() : kExitUsage;
    if (const std::optional<int> refused = refusedForMany(options, console, targets->boards, QStringLiteral("program")))
        return *refused;
    // The image is loaded once, through the first target's driver, which is enough because
    // downloadTargets has made sure every target is of one family. It is loaded for --dry-run too,
    // so the plan can give the revision; a failed load ends with a usage error.
    if (!loadImage(targets->boards.first(), path, console))
        return kExitUsage;
    const ProgramSettings settings{options.switchFirst, options.ifDifferent};
    if (options.dryRun) {
        QList<PlannedAction> plan;
        for (const DeviceRecord& board : targets->boards) {
            // Each board gets its own controller so that plannedStep sees that board's driver
            // together with its scanned record.
            const std::unique_ptr<KRVController> controller = createController(identityOf(board));
            const QString revision = FirmwareImage::instance().revision();
            switch (plannedStep(*controller, board, settings)) {
            case PlannedStep::Program:
                plan.append(planned(board, options.command, QStringLiteral("program"),
                                    QStringLiteral("would program revision %1").arg(revision)));
                break;
            case PlannedStep::SwitchAndProgram:
                plan.append(planned(board, options.command, QStringLiteral("switch-and-program"),
                                    QStringLiteral("would switch it into its boot loader, then program revision %1")
                                        .arg(revision)));
                break;
            case PlannedStep::Skip:
                plan.append(planned(board, options.command, QStringLiteral("skip"),
                                    QStringLiteral("already runs %1").arg(QString::fromStdString(board.firmware))));
                break;
            // The refusal is built from firmwareModeRefusal() so that withSwitchHint adds the same
            // --switch hint a real run adds.
            case PlannedStep::Refuse:
                plan.append(planned(board, options.command, QStringLiteral("refuse"),
                                    withSwitchHint(Outcome::of(Outcome::Kind::Refused, firmwareModeRefusal()))));
                break;
            }
        }
        return reportPlan(options, console, plan);
    }
    // records stays alive until runFleet returns, which happens only after fleet.run has produced
    // every result, so the job may capture it by reference.
    const QHash<quint32, DeviceRecord> records = recordsByAddress(targets->boards);
    return runFleet(options, console, *targets, kLeftInBootLoader, [&records, settings](KRVController& board) {
        // For an address missing from the scan, records.value gives a default-constructed
        // DeviceRecord.
        Outcome outcome = programBoard(board, records.value(board.boardAddress()), settings);
        outcome.message = withSwitchHint(outcome);
        return outcome;
    });
}

int verify(const Options& typed, Console& console)
{
    const std::optional<Options> parsed = withPositionalBoards(typed, 1, console);
    if (!parsed)
        return kExitUsage;
    const Options& options = *parsed;
    const QString path = options.positional.first();
    if (const QString unusable = unusableImage(path); !unusable.isEmpty()) {
        console.note(QString(), QStringLiteral("verify: nothing was sent: %1").arg(unusable));
        return kExitUsage;
    }
    // verify changes nothing, so it asks for no confirmation, skips refusedForMany and the
    // single-family check of downloadTargets, and loads the image through the first target's
    // driver only.
    std::optional<Targets> targets = findTargets(options, console, BoardOperation::Verify);
    if (!targets)
        return interruptRequested() ? interruptedStatus() : kExitUsage;
    if (!loadImage(targets->boards.first(), path, console))
        return kExitUsage;
    return runFleet(options, console, *targets, QStringLiteral("verification stopped: not verified"),
                    [](KRVController& board) {
                        Outcome outcome = board.verifyFlash();
                        if (outcome.kind == Outcome::Kind::Done) {
                            // A successful verification replaces the driver's message and is also
                            // shown through UserDialogs::information.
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
    const QString path = options.positional.first();
    // Only readability is checked here: the FPGA file gets none of the firmware image's size
    // checks, and no image is loaded.
    if (const QString unreadable = unreadableFile(path); !unreadable.isEmpty()) {
        console.note(QString(), QStringLiteral("fpga: nothing was sent: %1").arg(unreadable));
        return kExitUsage;
    }
    if (!confirmedUpFront(options, console, QStringLiteral("FPGA programming (the power warning)")))
        return kExitUsage;
    const bool slow = options.slow;
    const std::optional<Targets> targets =
        downloadTargets(options, console, slow ? BoardOperation::SlowFpga : BoardOperation::FastFpga);
    if (!targets)
        return interruptRequested() ? interruptedStatus() : kExitUsage;
    if (const std::optional<int> refused = refusedForMany(options, console, targets->boards, QStringLiteral("program the FPGA of")))
        return *refused;
    if (options.dryRun) {
        QList<PlannedAction> plan;
        for (const DeviceRecord& board : targets->boards) {
            // Boards not reported in FW mode are planned directly; boards in FW mode need
            // --switch, and without it they are refused with the hint.
            if (board.mode != "FW")
                plan.append(planned(board, options.command, QStringLiteral("program"),
                                    QStringLiteral("would send %1 to its FPGA").arg(path)));
            else if (options.switchFirst)
                plan.append(planned(board, options.command, QStringLiteral("switch-and-program"),
                                    QStringLiteral("would switch it into its boot loader, then send %1").arg(path)));
            else
                plan.append(planned(board, options.command, QStringLiteral("refuse"),
                                    withSwitchHint(Outcome::of(Outcome::Kind::Refused, firmwareModeRefusal()))));
        }
        return reportPlan(options, console, plan);
    }
    const std::string file8 = path.toStdString();
    const QHash<quint32, DeviceRecord> records = recordsByAddress(targets->boards);
    const bool switchFirst = options.switchFirst;
    return runFleet(options, console, *targets, QStringLiteral("FPGA left half programmed: program it again"),
                    [&records, slow, file8, switchFirst](KRVController& board) {
                        // The programming step is handed to inBootLoaderThen as a callback,
                        // together with the board's scanned record and the --switch flag.
                        Outcome outcome = inBootLoaderThen(board, records.value(board.boardAddress()), switchFirst,
                                                           [&board, slow, &file8] {
                                                               return board.programFpga(
                                                                   *fpgaTargetCode(board.hardwareModel(), slow),
                                                                   file8);
                                                           });
                        outcome.message = withSwitchHint(outcome);
                        return outcome;
                    });
}

// reboot, loader and standalone: one request per board, and its wait.
int simpleFleetCommand(const Options& typed, Console& console, BoardOperation operation, const QString& verb,
                       const QString& action, const QString& stoppedState, const FleetReport::Job& job)
{
    // first is 0, so every positional argument is taken as a board address.
    const std::optional<Options> parsed = withPositionalBoards(typed, 0, console);
    if (!parsed)
        return kExitUsage;
    const Options& options = *parsed;
    // Only loader asks for confirmation up front; reboot and standalone go straight on to the
    // scan.
    if (options.command == u"loader" &&
        !confirmedUpFront(options, console, QStringLiteral("Switching to the boot loader")))
        return kExitUsage;
    const std::optional<Targets> targets = findTargets(options, console, operation);
    if (!targets)
        return interruptRequested() ? interruptedStatus() : kExitUsage;
    if (const std::optional<int> refused = refusedForMany(options, console, targets->boards, verb))
        return *refused;
    if (options.dryRun) {
        QList<PlannedAction> plan;
        // verb fills the message and action fills the column: reboot plans "restart" with the
        // message "would restart it".
        for (const DeviceRecord& board : targets->boards)
            plan.append(planned(board, options.command, action, QStringLiteral("would %1 it").arg(verb)));
        return reportPlan(options, console, plan);
    }
    return runFleet(options, console, *targets, stoppedState, job);
}

// ---- addresses ---------------------------------------------------------------------------------------------

// The checks the Boot Loader tab makes on a typed new address. Empty when it may be sent.
QString refuseNewAddress(const QString& text, std::string& normalised)
{
    const NewAddress typed = checkNewAddress(text);
    // NotAnAddress gets this command's own wording, and every other refusal uses the text that
    // checkNewAddress gives.
    if (typed.refusal == NewAddress::Refusal::NotAnAddress)
        return QStringLiteral("%1 is not an address (four numbers 0 to 255)").arg(text);
    if (!typed.accepted())
        return typed.refusalText();
    // normalised is written only when the address is accepted, so the caller must read it only
    // when the returned text is empty.
    normalised = typed.text();
    return QString();
}

// One broadcast to every board on every network.
int setIpOfAll(const Options& options, Console& console, const std::string& newIp)
{
    // A dry run reports a single "*" row, because a broadcast has no single target.
    if (options.dryRun)
        return reportPlan(options, console,
                          {{QStringLiteral("*"), QString(), options.command, QStringLiteral("broadcast"),
                            QStringLiteral("would broadcast %1 through every adapter: every board that hears it "
                                           "takes it")
                                .arg(QString::fromStdString(newIp))}});
    BoardLog log;
    Outcome outcome;
    {
        const TerminalDialogs::Scope scope(log);
        outcome = setIpOfAllDevices(newIp);
    }
    // On failure it returns without printing a note of its own.
    if (outcome.failed())
        return kExitFailed;
    // A broadcast: sent, and never answered.
    console.note(QString(), QStringLiteral("New IP Address Message Sent. Please restart the devices for new IP "
                                           "Address to take effect"));
    return kExitOk;
}

// A board outside its adapter's network, readdressed by a broadcast through that adapter alone.
int setIpThroughAdapter(const Options& options, Console& console, const std::string& newIp)
{
    const ScanResult scan = findBoards(options, console);
    if (interruptRequested())
        return interruptedStatus();
    if (!scan.error.isEmpty()) {
        console.note(QString(), scan.error);
        return kExitFailed;
    }
    // Exactly one board must answer, because the broadcast readdresses every board that hears it.
    // Example: three answers produce a note naming all three addresses and end with a usage error.
    if (scan.records.size() != 1) {
        QStringList addresses;
        for (const DeviceRecord& record : scan.records)
            addresses.append(QString::fromStdString(record.ipAddress));
        console.note(QString(),
                     scan.records.isEmpty()
                         ? QStringLiteral("set-ip: nothing but the scan was sent: no board answered the scan through adapter %1")
                               .arg(options.adapter)
                         : QStringLiteral("set-ip: nothing but the scan was sent: %1 boards answered through adapter %2 (%3), and "
                                          "the broadcast would give every one of them %4; readdress them one by "
                                          "one, or disconnect the others first")
                               .arg(scan.records.size())
                               .arg(options.adapter, addresses.join(QStringLiteral(", ")),
                                    QString::fromStdString(newIp)));
        return kExitUsage;
    }
    const DeviceRecord board = scan.records.first();
    const QString address = QString::fromStdString(board.ipAddress);
    // The single board that was found must still allow a new address before anything is broadcast.
    if (const QString refused = whyNot(board, BoardOperation::NewAddress); !refused.isEmpty()) {
        console.note(address, QStringLiteral("set-ip: nothing but the scan was sent: %1").arg(refused));
        return kExitUsage;
    }
    if (options.dryRun)
        return reportPlan(options, console,
                          {planned(board, options.command, QStringLiteral("broadcast"),
                                   QStringLiteral("would broadcast %1 through adapter %2 only")
                                       .arg(QString::fromStdString(newIp), options.adapter))});
    BoardLog log{address, {}};
    Outcome outcome;
    {
        const TerminalDialogs::Scope scope(log);
        outcome = broadcastIpThroughAdapter(board, newIp);
    }
    BoardResult result{address, QString::fromStdString(board.hardware), options.command, outcome.kind,
                       outcome.message, 0};
    if (!outcome.failed()) {
        // Whether it took the address: a board that answers there now is done; most take it at their next
        // power cycle.
        const ScanResult after = findBoards(options, console);
        // A match needs both the new address and the board's serial number, so a different board
        // already at that address does not count.
        const bool answers = std::any_of(after.records.cbegin(), after.records.cend(), [&](const DeviceRecord& r) {
            return r.ipAddress == newIp && r.serialNumber == board.serialNumber;
        });
        result.outcome = answers ? Outcome::Kind::Done : Outcome::Kind::Unconfirmed;
        result.message = answers ? QStringLiteral("answers at %1").arg(QString::fromStdString(newIp))
                                 : QStringLiteral("sent through %1; the board does not answer at %2 yet: it takes "
                                                  "the address when it restarts")
                                       .arg(options.adapter, QString::fromStdString(newIp));
    }
    // Reported like a fleet run with a single result, so the JSON lines and the count line take
    // the same form.
    return report(options, console, {result});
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
    // Asked before choosing among the three routes, so --all and --adapter also need --yes,
    // --interactive or --dry-run.
    if (!confirmedUpFront(options, console, QStringLiteral("A new address")))
        return kExitUsage;
    // --all takes precedence over --adapter, and neither route reads the remaining positional
    // boards.
    if (options.all)
        return setIpOfAll(options, console, newIp);
    if (!options.adapter.isEmpty())
        return setIpThroughAdapter(options, console, newIp);
    const std::optional<Options> parsed = withPositionalBoards(options, 0, console);
    if (!parsed)
        return kExitUsage;
    std::optional<Targets> targets = findTargets(*parsed, console, BoardOperation::NewAddress);
    if (!targets)
        return interruptRequested() ? interruptedStatus() : kExitUsage;
    if (parsed->dryRun) {
        const DeviceRecord& board = targets->boards.first();
        // A board that already has the new address is planned as a skip.
        const bool same = board.ipAddress == newIp;
        return reportPlan(*parsed, console,
                          {planned(board, options.command, same ? QStringLiteral("skip") : QStringLiteral("set-address"),
                                   same ? QStringLiteral("has this address already")
                                        : QStringLiteral("would give it %1").arg(QString::fromStdString(newIp)))});
    }
    // The real run sends setIpAddress to every target and uses an empty stopped-state text.
    return runFleet(*parsed, console, *targets, QString(),
                    [newIp](KRVController& board) { return board.setIpAddress(newIp); });
}

int autoIp(const Options& options, Console& console)
{
    if (!confirmedUpFront(options, console, QStringLiteral("Giving every ZELTA board a.b.c.95")))
        return kExitUsage;
    // A dry run reports a single "*" row, because the assignment covers each adapter's network
    // rather than named boards.
    if (options.dryRun)
        return reportPlan(options, console,
                          {{QStringLiteral("*"), QString(), options.command, QStringLiteral("broadcast"),
                            QStringLiteral("would give the ZELTA boards on each adapter's network its address "
                                           "a.b.c.95")}});
    BoardLog log;
    Outcome outcome;
    {
        const TerminalDialogs::Scope scope(log);
        outcome = ZELTA::autoAssignIp();
    }
    // Only whether the outcome failed decides the status; nothing is printed here.
    return outcome.failed() ? kExitFailed : kExitOk;
}

} // namespace

int runCommand(const Options& options, Console& console)
{
    // Each name goes to its own handler, and an unknown name returns a usage error without
    // printing any message.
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
    if (command == u"reboot")
        return simpleFleetCommand(options, console, BoardOperation::Restart, QStringLiteral("restart"),
                                  QStringLiteral("restart"), QStringLiteral("stopped before it was back: check it with info"),
                                  [](KRVController& board) { return board.rebootDevice(); });
    if (command == u"loader")
        return simpleFleetCommand(options, console, BoardOperation::Restart,
                                  QStringLiteral("switch into the boot loader"), QStringLiteral("switch"),
                                  QStringLiteral("stopped before it was back: check it with info"),
                                  [](KRVController& board) { return board.switchToLoader(); });
    if (command == u"standalone")
        return simpleFleetCommand(options, console, BoardOperation::SaveToFlash,
                                  QStringLiteral("save the configuration to the flash of"), QStringLiteral("save"),
                                  QString(), [](KRVController& board) { return board.saveConfigToFlash(); });
    if (command == u"set-ip")
        return setIp(options, console);
    if (command == u"auto-ip")
        return autoIp(options, console);
    if (command == u"config")
        return config(options, console);
    if (command == u"log")
        return options.all ? logAll(options, console) : streamLog(options, console);
    return kExitUsage;
}

} // namespace krv::cli
