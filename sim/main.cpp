// krv-board-sim: simulated boards on this machine's addresses, for trying the device manager without
// hardware. Runs until interrupted.

#include "comm/Platform.h"
#include "seams/Clock.h"
#include "sim/BoardArgument.h"
#include "sim/BoardSimulator.h"
#include "sim/StopSignal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

using namespace krv::sim;

namespace {

// The interval between snapshots; the help text for --counts states the same 100 ms.
constexpr int kCountsPeriodMs = 100;

// What every board has received so far, by command ("9097": 80), with the wall-clock time of the snapshot,
// so that a script that ran a program against the boards can wait for a snapshot taken after it ended and
// then know exactly which commands reached which board.
QByteArray countsSnapshot(const BoardSimulator& simulator)
{
    QJsonObject boards;
    for (const auto& board : simulator.boards()) {
        // A sorted map, so each board's commands appear in ascending code order.
        std::map<quint32, int> byCommand;
        for (const ReceivedDatagram& datagram : board->received())
            ++byCommand[datagram.command()];
        QJsonObject counts;
        for (const auto& [command, count] : byCommand)
            counts.insert(QString::number(command, 16).toUpper(), count);
        boards.insert(QString::fromStdString(board->setup().address), counts);
    }
    const QJsonObject snapshot{{QStringLiteral("time_ms"), QDateTime::currentMSecsSinceEpoch()},
                               {QStringLiteral("boards"), boards}};
    // Compact JSON with a trailing newline, one snapshot object per file.
    return QJsonDocument(snapshot).toJson(QJsonDocument::Compact) + '\n';
}

bool writeCounts(const QString& path, const BoardSimulator& simulator)
{
    QSaveFile file(path); // replaced whole: a reader never sees half a snapshot
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(countsSnapshot(simulator));
    return file.commit();
}

} // namespace

int main(int argc, char* argv[])
{
    // Constructed before QCoreApplication and any thread, so every later thread inherits the
    // blocked stop signals.
    StopSignal stopSignal;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("krv-board-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated KRV boards that answer the device manager over UDP.\n"
                       "Example: krv-board-sim --board zelta:127.0.0.2:A410:fw --board gateway:127.0.0.3"));
    parser.addHelpOption();
    const QCommandLineOption boardOption(
        QStringLiteral("board"),
        QStringLiteral("A board: kind:address[:model[:mode]], kind zelta|gateway|generic, mode fw|bl."),
        QStringLiteral("kind:address[:model[:mode]]"));
    parser.addOption(boardOption);
    const QCommandLineOption logRateOption(
        QStringLiteral("log-rate"),
        QStringLiteral("Stream numbered debug log lines to any terminal that asks, this many per second."),
        QStringLiteral("per-second"));
    const QCommandLineOption logLinesOption(QStringLiteral("log-lines"),
                                            QStringLiteral("Stop the log stream after this many lines."),
                                            QStringLiteral("count"), QStringLiteral("-1"));
    const QCommandLineOption logSizeOption(QStringLiteral("log-size"),
                                           QStringLiteral("Bytes per log line, 12 to 200 (default 80)."),
                                           QStringLiteral("bytes"), QStringLiteral("80"));
    const QCommandLineOption countsOption(
        QStringLiteral("counts"),
        QStringLiteral("Every 100 ms, write to this file (JSON) how many datagrams of each command each board has "
                       "received, with the time of writing."),
        QStringLiteral("file"));
    parser.addOptions({logRateOption, logLinesOption, logSizeOption, countsOption});
    // process() deals with --help and with invalid options itself, and ends the program in those
    // cases.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList boards = parser.values(boardOption);
    if (boards.isEmpty()) {
        err << "krv-board-sim: give at least one --board\n";
        // Usage errors end with exit code 2; failures while starting end with 1.
        return 2;
    }

    BoardSimulator simulator;
    for (const QString& board : boards) {
        QString error;
        // The first argument that does not parse ends the program before any board is started.
        const std::optional<BoardSetup> setup = parseBoardArgument(board, &error);
        if (!setup) {
            err << "krv-board-sim: " << error << '\n';
            return 2;
        }
        simulator.addBoard(*setup);
    }

    // The log options apply only when --log-rate is given; --log-lines and --log-size alone are
    // ignored.
    if (parser.isSet(logRateOption)) {
        bool rateOk = false;
        bool linesOk = false;
        bool sizeOk = false;
        const int rate = parser.value(logRateOption).toInt(&rateOk);
        const qint64 lines = parser.value(logLinesOption).toLongLong(&linesOk);
        const int size = parser.value(logSizeOption).toInt(&sizeOk);
        // A rate of 0 or less and a line count below -1 are refused; the size is only checked for
        // being a number, because generateLines clamps it to its range.
        if (!rateOk || rate <= 0 || !linesOk || lines < -1 || !sizeOk) {
            err << "krv-board-sim: --log-rate, --log-lines and --log-size take whole numbers\n";
            return 2;
        }
        // Every board gets the same rate and the same generated lines.
        for (const auto& board : simulator.boards()) {
            board->log().setRate(rate);
            board->log().generateLines(lines, size);
        }
    }

    // Windows opens no socket before the socket library has been started.
    if (!krv::platform::startNetworking()) {
        err << "krv-board-sim: cannot start networking\n";
        return 1;
    }
    QString error;
    if (!simulator.start(&error)) {
        err << "krv-board-sim: " << error << '\n';
        return 1;
    }
    const QString countsPath = parser.value(countsOption);
    // One snapshot is written before the boards are listed, so the file exists by the time the
    // list appears; if that write fails, the started boards are stopped.
    if (!countsPath.isEmpty() && !writeCounts(countsPath, simulator)) {
        err << "krv-board-sim: cannot write " << countsPath << '\n';
        simulator.stop();
        return 1;
    }
    for (const auto& board : simulator.boards())
        out << describeBoard(board->setup(), board->port()) << '\n';
    out.flush();

    // The main thread waits for the stop signal, so the snapshots are written by a thread of their own.
    std::atomic<bool> stopping = false;
    std::unique_ptr<QThread> countsWriter;
    if (!countsPath.isEmpty()) {
        // The lambda captures by reference; the thread is joined before simulator and stopping go
        // out of scope.
        countsWriter.reset(QThread::create([&] {
            while (!stopping.load()) {
                // The sleep comes first, so periodic writes follow the initial one by about 100
                // ms, and a stop is noticed only after the current sleep and write.
                krv::Clock::instance().sleepMs(kCountsPeriodMs);
                writeCounts(countsPath, simulator);
            }
        }));
        countsWriter->start();
    }

    // Blocks until Ctrl+C or a termination request.
    stopSignal.wait();
    if (countsWriter) {
        // The writer thread is joined before the simulator stops.
        stopping.store(true);
        countsWriter->wait();
    }
    simulator.stop();
    // Networking is stopped only after the simulator has stopped.
    krv::platform::stopNetworking();
    for (const auto& board : simulator.boards()) {
        // Only boards that sent log datagrams are reported.
        if (board->log().sentCount() > 0)
            out << QString::fromStdString(board->setup().address) << " log datagrams sent: " << board->log().sentCount()
                << '\n';
    }
    return 0;
}
