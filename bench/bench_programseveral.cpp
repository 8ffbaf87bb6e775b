// Programs a 256 KiB firmware image into 8 simulated ZELTA boards at once through the window's Program
// Several Boards dialog (offscreen) and prints how long the run took, from Start to the summary, against one
// board's protocol pauses, and the processor time the program used meanwhile. The boards run in a process of
// their own (krv-board-sim), so the figures count the program alone. Target: ratio 1.10 or less.
//
//   QT_QPA_PLATFORM=offscreen scripts/in-netns.sh build/bench/bench_programseveral
//   ...
//   program several: 8 boards, <ms> ms, floor 5370 ms, ratio <x>, cpu <percent>%

#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "firmware/FirmwareImage.h"
#include "panels/ProgramSeveralDialog.h"
#include "support/FirmwareFiles.h"
#include "support/ScriptedDialogs.h"
#include "support/Widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <ctime>

namespace {

// Must equal the number of boards started below: the list check and the summary check both compare
// against it.
constexpr int kBoards = 8;
constexpr int kImageSize = 256 * 1024;
// With 256 KiB images, 512-byte blocks give 512 blocks per board, and 512 × 10 ms + 250 ms makes
// the 5370 ms floor.
constexpr int kBlockBytes = 512;
constexpr int kBlockPauseMs = 10;
constexpr int kEndPauseMs = 250;

// Processor time of this process alone; std::clock does not count the krv-board-sim child. Only
// differences between two readings are used.
double processCpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char* argv[])
{
    // Set before QApplication is built, replacing any platform already chosen, so the bench never
    // needs a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    QStringList boardArguments;
    for (int i = 0; i < kBoards; ++i)
        boardArguments << QStringLiteral("--board") << QStringLiteral("zelta:127.0.0.%1:A410:bl").arg(i + 2);
    QProcess boards;
    boards.start(QStringLiteral(KRV_BOARD_SIM_PATH), boardArguments);
    // The simulator writes to its output once its boards are up, so the first readable output
    // marks them ready; 5 s is the limit.
    if (!boards.waitForStarted() || !boards.waitForReadyRead(5000)) {
        out << "bench_programseveral: the simulated boards did not start (run inside scripts/in-netns.sh)\n";
        return 1;
    }
    // Ends the board process before giving the exit code 1, so no failure leaves the simulator
    // running.
    auto fail = [&](const QString& why) {
        out << "bench_programseveral: " << why << '\n';
        boards.terminate();
        boards.waitForFinished();
        return 1;
    };

    QTemporaryDir dir;
    const QString path =
        krv::test::writeFile(dir, QStringLiteral("fleet.bin"), krv::test::zeltaImageFile(kImageSize, "A410", "0350"));
    krv::test::ScriptedDialogs dialogs;
    krv::MainWindow window;
    window.show();
    // The dialog lists the boards the scan found, so the scan must end before Program Several
    // Boards opens.
    QTest::mouseClick(krv::test::buttonOf(window, "scanButton"), Qt::LeftButton);
    if (!window.operationRunner().waitUntilIdle(10000))
        return fail(QStringLiteral("the scan did not end"));
    QTest::mouseClick(krv::test::buttonOf(window, "programSeveralButton"), Qt::LeftButton);
    auto* dialog = window.findChild<krv::ProgramSeveralDialog*>();
    if (!dialog)
        return fail(QStringLiteral("no dialog"));
    // Queued before the click, so ScriptedDialogs can return this path when the dialog asks for a
    // file.
    dialogs.chooseFileNext(path);
    QTest::mouseClick(krv::test::buttonOf(*dialog, "chooseImageButton"), Qt::LeftButton);
    auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("boardList"));
    if (!krv::FirmwareImage::instance().isLoaded() || list->rowCount() != kBoards)
        return fail(QStringLiteral("%1 boards listed, image %2")
                        .arg(list->rowCount())
                        .arg(krv::FirmwareImage::instance().isLoaded() ? "loaded" : "not loaded"));
    // Column 0 holds each row's check box; every listed board is ticked, so all eight are
    // programmed together.
    for (int row = 0; row < list->rowCount(); ++row)
        list->item(row, 0)->setCheckState(Qt::Checked);

    dialogs.answerNext(krv::UserDialogs::Ok); // the power warning, once
    // Both clocks start just before Start, so scanning and image loading stay out of the figures.
    const double cpuBefore = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    QTest::mouseClick(krv::test::buttonOf(*dialog, "startButton"), Qt::LeftButton);
    // qWaitFor keeps the event loop running while it polls, which lets the dialog's progress and
    // completion arrive; the limit is 10 minutes.
    if (!QTest::qWaitFor([dialog] { return !dialog->isRunning(); }, 10 * 60 * 1000))
        return fail(QStringLiteral("the run did not end"));
    const double totalMs = double(wall.nsecsElapsed()) / 1e6;
    // Read before the boards are stopped, so only the run itself is counted.
    const double cpuMs = processCpuMs() - cpuBefore;
    boards.terminate();
    boards.waitForFinished();

    const QString summary = dialog->findChild<QLabel*>(QStringLiteral("summaryLabel"))->text();
    // Anything but all eight programmed counts as a failure, and the dialog's report is printed to
    // show which boards failed.
    if (summary != QStringLiteral("Programmed: %1, failed: 0, stopped: 0").arg(kBoards)) {
        out << "bench_programseveral: " << summary << '\n' << dialog->report();
        return 1;
    }

    const int blocks = kImageSize / kBlockBytes;
    const double floorMs = double(blocks) * kBlockPauseMs + kEndPauseMs;
    out << "blocks " << blocks << " per board, image " << kImageSize << " bytes\n";
    // Ratio is wall time over the floor; for example 5800 ms over 5370 ms gives 1.080, within the
    // 1.10 target. Cpu is this process's time as a share of wall time.
    out << QStringLiteral("program several: %1 boards, %2 ms, floor %3 ms, ratio %4, cpu %5%")
               .arg(kBoards)
               .arg(qRound64(totalMs))
               .arg(qRound64(floorMs))
               .arg(totalMs / floorMs, 0, 'f', 3)
               .arg(100.0 * cpuMs / totalMs, 0, 'f', 1)
        << '\n';
    return 0;
}
