// Programs a 2,097,200-byte firmware image into a simulated ZELTA board over loopback and prints how long it
// took against the protocol's own pauses, and how much processor time the programming side used. The board
// runs in a process of its own (krv-board-sim), so the figure counts this process only. The programming runs
// as the window runs it: on the operation runner's worker thread, its boxes answered on the main thread.
//
//   scripts/in-netns.sh build/bench/bench_flash
//   ...
//   flash: 41830 ms, floor 41220 ms, ratio 1.015, cpu 2.1%

#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "controllers/CreateController.h"
#include "firmware/FirmwareImage.h"
#include "seams/MainThreadDialogs.h"
#include "seams/UserDialogs.h"
#include "support/FirmwareFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <ctime>

using namespace krv;

namespace {

constexpr int kImageSize = 2'097'200;
constexpr int kBlockPauseMs = 10;
constexpr int kEndPauseMs = 250;

// Confirms the programming and declines the reboot; reports any other box, which means the run failed.
class BenchDialogs final : public UserDialogs
{
public:
    Button showMessage(const Message& message) override
    {
        if (message.kind == Kind::Question)
            return message.text.startsWith(u"Reboot") ? Cancel : Ok;
        if (!message.text.startsWith(u"SUCCESS"))
            problems.append(message.text);
        return Ok;
    }
    QString chooseFile(const FileRequest&) override { return {}; }
    std::optional<QString> askText(const TextRequest&) override { return std::nullopt; }

    QStringList problems;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    BenchDialogs dialogs;
    MainThreadDialogs onMainThread(dialogs);
    const UserDialogsOverride installed(onMainThread);
    OperationRunner runner;

    QProcess board;
    board.start(QStringLiteral(KRV_BOARD_SIM_PATH),
                {QStringLiteral("--board"), QStringLiteral("zelta:127.0.0.2:A410:bl")});
    if (!board.waitForStarted() || !board.waitForReadyRead(5000)) {
        out << "bench_flash: the simulated board did not start (run inside scripts/in-netns.sh)\n";
        return 1;
    }

    QTemporaryDir dir;
    const QString path =
        test::writeFile(dir, QStringLiteral("large.bin"), test::zeltaImageFile(kImageSize, "A410", "0346"));
    const auto controller = createController({"127.0.0.2", "024B52000002", "A410", "127.0.0.1", "7.02"});
    if (!controller->loadFirmwareFile(path.toStdString())) {
        out << "bench_flash: the image did not load\n";
        return 1;
    }
    const qsizetype blocks = (FirmwareImage::instance().wordCount() + 255) / 256;

    QElapsedTimer wall;
    const std::clock_t cpuStart = std::clock();
    wall.start();
    runner.startOn(*controller, [](KRVController& zelta) { return zelta.programFlash(); });
    runner.waitUntilIdle(10 * 60 * 1000);
    const double totalMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;

    board.terminate();
    board.waitForFinished();
    if (!dialogs.problems.isEmpty()) {
        out << "bench_flash: programming failed: " << dialogs.problems.join(QStringLiteral(" / ")) << '\n';
        return 1;
    }
    const double floorMs = double(blocks) * kBlockPauseMs + kEndPauseMs;
    out << "blocks " << blocks << ", image " << kImageSize << " bytes\n";
    out << QStringLiteral("flash: %1 ms, floor %2 ms, ratio %3, cpu %4%")
               .arg(qRound64(totalMs))
               .arg(qRound64(floorMs))
               .arg(totalMs / floorMs, 0, 'f', 3)
               .arg(100.0 * cpuMs / totalMs, 0, 'f', 1)
        << '\n';
    return 0;
}
