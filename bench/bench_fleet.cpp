// Programs a 256 KiB firmware image into 8 simulated ZELTA boards at once with krvctl and prints how long
// the whole run took (scan included) against one board's protocol pauses, and how much processor time the
// krvctl process used. The boards run in a process of their own (krv-board-sim), so the figure counts
// krvctl alone. Parallel programming is worth its name when the fleet takes little longer than one board.
//
//   scripts/in-netns.sh build/bench/bench_fleet
//   ...
//   fleet: 8 boards, 5712 ms, floor 5370 ms, ratio 1.064, cpu 9.8%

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

constexpr int kBoards = 8;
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    QStringList boardArguments;
    for (int i = 0; i < kBoards; ++i)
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

    QProcess krvctl;
    krvctl.setProcessChannelMode(QProcess::SeparateChannels);
    const double cpuBefore = childrenCpuMs();
    QElapsedTimer wall;
    wall.start();
    krvctl.start(QStringLiteral(KRVCTL_PATH), {QStringLiteral("flash"), path, QStringLiteral("--all"),
                                               QStringLiteral("--yes"), QStringLiteral("--json")});
    const bool finished = krvctl.waitForStarted() && krvctl.waitForFinished(10 * 60 * 1000);
    const double totalMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpuMs = childrenCpuMs() - cpuBefore; // krvctl has been waited for; the boards still run

    boards.terminate();
    boards.waitForFinished();
    if (!finished || krvctl.exitCode() != 0) {
        out << "bench_fleet: krvctl failed (exit " << krvctl.exitCode() << ")\n"
            << QString::fromLocal8Bit(krvctl.readAllStandardError());
        return 1;
    }
    int programmed = 0;
    for (const QByteArray& line : krvctl.readAllStandardOutput().split('\n')) {
        if (QJsonDocument::fromJson(line).object().value(QStringLiteral("ok")).toBool())
            ++programmed;
    }
    if (programmed != kBoards) {
        out << "bench_fleet: " << programmed << " of " << kBoards << " boards programmed\n";
        return 1;
    }

    const int blocks = kImageSize / kBlockBytes;
    const double floorMs = double(blocks) * kBlockPauseMs + kEndPauseMs;
    out << "blocks " << blocks << " per board, image " << kImageSize << " bytes\n";
    out << QStringLiteral("fleet: %1 boards, %2 ms, floor %3 ms, ratio %4, cpu %5%")
               .arg(kBoards)
               .arg(qRound64(totalMs))
               .arg(qRound64(floorMs))
               .arg(totalMs / floorMs, 0, 'f', 3)
               .arg(100.0 * cpuMs / totalMs, 0, 'f', 1)
        << '\n';
    return 0;
}
