/*
 * Finds boards and picks the ones a command works on. findBoards first asks named boards directly
 * when the command gives no --all, --adapter or --rounds, then broadcasts in rounds for whatever
 * stayed unfound, and merges both lists. selectTargets then matches the options against that list:
 * it narrows by --model and --mode, and refuses boards that cannot take the operation or sit
 * outside their adapter's network.
 */
#include "cli/Targets.h"

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Terminal.h"
#include "protocol/BoardFamily.h"
#include "services/BoardIdentify.h"
#include "services/ScanRounds.h"

#include <QSet>

namespace krv::cli {

ScanResult findBoards(const Options& options, Console& console)
{
    ScanResult found;
    QStringList unfound = options.boards;
    if (!options.all && !options.boards.isEmpty() && options.adapter.isEmpty() && !options.rounds) {
        // Named boards are asked one by one: no broadcast, and no listening for boards nobody named.
        const IdentifyResult identified = identifyBoards(options.boards, 3, 150, [] { return interruptRequested(); });
        found.records = identified.records;
        // Boards that did not answer and those never asked fall through to the broadcast. When
        // every named board answered, or an interrupt came, the directly found records are
        // returned without any scan.
        unfound = identified.unanswered + identified.notAsked;
        if (unfound.isEmpty() || interruptRequested())
            return found;
    }
    // A board on no adapter's network (or one that did not answer its own request) may still answer a
    // broadcast: the scan finds it and says what can be done with it.
    const int rounds = options.rounds.value_or(options.all ? 2 : 1);
    // An explicit --rounds wins; otherwise it is 2 rounds with --all and 1 without. The callback
    // notes each board that only a later round found.
    ScanResult scan = scanInRounds(
        rounds,
        [&console](const DeviceRecord& record, int round) {
            console.note(QString::fromStdString(record.ipAddress),
                         QStringLiteral("answered only scan round %1 (through %2): a busy board or a lost answer")
                             .arg(round)
                             .arg(QString::fromStdString(record.adapterIp)));
        },
        [] { return interruptRequested(); });
    // The directly identified records go in front of the scan's, so a board that answered both
    // ways is kept once.
    scan.records = eachBoardOnce(found.records + scan.records, options.adapter);
    return scan;
}

QString familyOf(const DeviceRecord& record)
{
    return families::forModel(record.hardware).key;
}

QString outsideSubnetText(const DeviceRecord& record)
{
    const QString adapter = QString::fromStdString(record.adapterIp);
    return QStringLiteral("answered through adapter %1 but is outside that adapter's network, so it cannot be "
                          "reached directly; give it an address on that network with: krvctl set-ip --adapter "
                          "%1 NEWIP")
        .arg(adapter);
}

Targets selectTargets(const Options& options, const QList<DeviceRecord>& found,
                      std::optional<BoardOperation> operation)
{
    auto refusal = [&operation](const DeviceRecord& record) {
        return operation ? whyNot(record, *operation) : QString();
    };
    Targets targets;
    auto narrowedOut = [&options](const DeviceRecord& record) {
        return (!options.model.isEmpty() && QString::fromStdString(record.hardware) != options.model) ||
               (!options.mode.isEmpty() && QString::fromStdString(record.mode) != options.mode);
    };
    // With --all, a board that is narrowed out or refused is skipped silently; only boards outside
    // their adapter's network get a leftOut note.
    if (options.all) {
        for (const DeviceRecord& record : found) {
            if (narrowedOut(record) || !refusal(record).isEmpty())
                continue;
            if (isOutsideAdapterSubnet(record)) {
                targets.leftOut.append(
                    QStringLiteral("%1: left out: %2")
                        .arg(QString::fromStdString(record.ipAddress), outsideSubnetText(record)));
                continue;
            }
            targets.boards.append(record);
        }
        return targets;
    }
    // Named boards keep the order they were given in, and a repeated name is looked at only once.
    QSet<QString> named;
    for (const QString& board : options.boards) {
        if (named.contains(board))
            continue;
        named.insert(board);
        const auto match = std::find_if(found.cbegin(), found.cend(), [&board](const DeviceRecord& record) {
            return QString::fromStdString(record.ipAddress) == board;
        });
        if (match == found.cend()) {
            targets.missing.append(board);
            continue;
        }
        // A named board excluded by --model or --mode is dropped without an error.
        if (narrowedOut(*match))
            continue;
        QString refused = refusal(*match);
        // The operation's refusal takes precedence; the subnet reason is used only when the
        // operation itself is accepted.
        if (refused.isEmpty() && isOutsideAdapterSubnet(*match))
            refused = outsideSubnetText(*match);
        // The first refused named board ends selection. For example, with --board A --board B
        // where A refuses, the result has the error "A (model): why" and no boards, and B is never
        // looked at.
        if (!refused.isEmpty()) {
            targets.error = QStringLiteral("%1 (%2): %3").arg(board, QString::fromStdString(match->hardware), refused);
            return targets;
        }
        targets.boards.append(*match);
    }
    return targets;
}

} // namespace krv::cli
