// krv-board-sim: simulated boards on this machine's addresses, for trying the device manager without
// hardware. Runs until interrupted.

#include "comm/Platform.h"
#include "sim/BoardArgument.h"
#include "sim/BoardSimulator.h"
#include "sim/StopSignal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace krv::sim;

int main(int argc, char* argv[])
{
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
    parser.addOptions({logRateOption, logLinesOption, logSizeOption});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList boards = parser.values(boardOption);
    if (boards.isEmpty()) {
        err << "krv-board-sim: give at least one --board\n";
        return 2;
    }

    BoardSimulator simulator;
    for (const QString& board : boards) {
        QString error;
        const std::optional<BoardSetup> setup = parseBoardArgument(board, &error);
        if (!setup) {
            err << "krv-board-sim: " << error << '\n';
            return 2;
        }
        simulator.addBoard(*setup);
    }

    if (parser.isSet(logRateOption)) {
        bool rateOk = false;
        bool linesOk = false;
        bool sizeOk = false;
        const int rate = parser.value(logRateOption).toInt(&rateOk);
        const qint64 lines = parser.value(logLinesOption).toLongLong(&linesOk);
        const int size = parser.value(logSizeOption).toInt(&sizeOk);
        if (!rateOk || rate <= 0 || !linesOk || lines < -1 || !sizeOk) {
            err << "krv-board-sim: --log-rate, --log-lines and --log-size take whole numbers\n";
            return 2;
        }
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
    for (const auto& board : simulator.boards())
        out << describeBoard(board->setup(), board->port()) << '\n';
    out.flush();

    stopSignal.wait();
    simulator.stop();
    krv::platform::stopNetworking();
    for (const auto& board : simulator.boards()) {
        if (board->log().sentCount() > 0)
            out << QString::fromStdString(board->setup().address) << " log datagrams sent: " << board->log().sentCount()
                << '\n';
    }
    return 0;
}
