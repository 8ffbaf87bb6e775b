// Programs a 256 KiB firmware image into 8 and then 32 simulated ZELTA boards at once with krvctl and prints
// how long each whole run took (board lookup included) against one board's protocol pauses, and how much
// processor time the krvctl process used. Named boards are asked who they are one by one; the --all runs
// pay for the scan's broadcast rounds on top. The boards run in a process of their own (krv-board-sim), so the
// figures count krvctl alone. Parallel programming is worth its name when the fleet takes little longer than
// one board.
//
//   scripts/in-netns.sh build/bench/bench_fleet
//   ...
//   fleet: 8 boards by address, 5420 ms, floor 5370 ms, ratio 1.009, cpu 3.1%
//   fleet: 32 boards by address, ...
//   fleet: 32 boards with --all, ...

#include "support/FirmwareFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

namespace {

constexpr int kMostBoards = 32;
constexpr int kImageSize = 256 * 1024;
constexpr int kBlockBytes = 512;
constexpr int kBlockPauseMs = 10;
constexpr int kEndPauseMs = 250;

// Processor time of the children this process has waited for, in milliseconds.
double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& time) { return double(time.tv_sec) * 1000.0 + double(time.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}


struct FleetRun
{
    bool ok = false;
    double totalMs = 0;
    double cpuMs = 0;
    QString error;
};

// One krvctl flash of `image` into boards 127.0.0.2 onwards, named one by one or with --all.
FleetRun programFleet(const QString& image, int boards, bool all)
{
    QStringList arguments{QStringLiteral("flash"), image, QStringLiteral("--yes"), QStringLiteral("--json")};
    if (all) {
        arguments << QStringLiteral("--all");
    } else {
        for (int i = 0; i < boards; ++i)
            arguments << QStringLiteral("127.0.0.%1").arg(i + 2);
    }
    FleetRun run;
    QProcess krvctl;
    krvctl.setProcessChannelMode(QProcess::SeparateChannels);
    const double cpuBefore = childrenCpuMs();
    QElapsedTimer wall;
    wall.start();
    krvctl.start(QStringLiteral(KRVCTL_PATH), arguments);
    const bool finished = krvctl.waitForStarted() && krvctl.waitForFinished(10 * 60 * 1000);
    run.totalMs = double(wall.nsecsElapsed()) / 1e6;
    run.cpuMs = childrenCpuMs() - cpuBefore; // krvctl has been waited for; the boards still run
    if (!finished || krvctl.exitCode() != 0) {
        run.error = QStringLiteral("krvctl failed (exit %1)\n%2")
                        .arg(krvctl.exitCode())
                        .arg(QString::fromLocal8Bit(krvctl.readAllStandardError()));
        return run;
    }
    int programmed = 0;
    for (const QByteArray& line : krvctl.readAllStandardOutput().split('\n')) {
        if (QJsonDocument::fromJson(line).object().value(QStringLiteral("ok")).toBool())
            ++programmed;
    }
    if (programmed != boards) {
        run.error = QStringLiteral("%1 of %2 boards programmed").arg(programmed).arg(boards);
        return run;
    }
    run.ok = true;
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    QStringList boardArguments;
    for (int i = 0; i < kMostBoards; ++i)
        boardArguments << QStringLiteral("--board") << QStringLiteral("zelta:127.0.0.%1:A410:bl").arg(i + 2);
    QProcess boards;
    boards.start(QStringLiteral(KRV_BOARD_SIM_PATH), boardArguments);
    if (!boards.waitForStarted() || !boards.waitForReadyRead(5000)) {
        out << "bench_fleet: the simulated boards did not start (run inside scripts/in-netns.sh)\n";
        return 1;
    }

    QTemporaryDir dir;
    const QString path =
        krv::test::writeFile(dir, QStringLiteral("fleet.bin"), krv::test::zeltaImageFile(kImageSize, "A410", "0350"));
    const int blocks = kImageSize / kBlockBytes;
    const double floorMs = double(blocks) * kBlockPauseMs + kEndPauseMs;
    out << "blocks " << blocks << " per board, image " << kImageSize << " bytes\n";

    struct Case
    {
        int boards;
        bool all;
    };
    int failures = 0;
    for (const Case& fleet : {Case{8, false}, Case{kMostBoards, false}, Case{kMostBoards, true}}) {
        const FleetRun run = programFleet(path, fleet.boards, fleet.all);
        if (!run.ok) {
            out << "bench_fleet: " << fleet.boards << " boards: " << run.error << '\n';
            ++failures;
            continue;
        }
        out << QStringLiteral("fleet: %1 boards %2, %3 ms, floor %4 ms, ratio %5, cpu %6%")
                   .arg(fleet.boards)
                   .arg(fleet.all ? QStringLiteral("with --all") : QStringLiteral("by address"))
                   .arg(qRound64(run.totalMs))
                   .arg(qRound64(floorMs))
                   .arg(run.totalMs / floorMs, 0, 'f', 3)
                   .arg(100.0 * run.cpuMs / run.totalMs, 0, 'f', 1)
            << '\n';
        out.flush();
    }
    boards.terminate();
    boards.waitForFinished();
    return failures == 0 ? 0 : 1;
}
