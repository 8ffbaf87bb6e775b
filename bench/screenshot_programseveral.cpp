// Takes the README's picture of the Program Several Boards dialog in the middle of a run: simulated boards
// in a process of their own, the window scanning them, the dialog programming every board that can take the
// image (and switching the one running its firmware first). Saves the dialog to the path given (PNG).
//
//   scripts/in-netns.sh build/bench/screenshot_programseveral docs/program-several.png

#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "firmware/FirmwareImage.h"
#include "panels/ProgramSeveralDialog.h"
#include "support/FirmwareFiles.h"
#include "support/ScriptedDialogs.h"
#include "support/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // Only set when nothing was chosen, so the picture can also be taken on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    // Without an argument the PNG is written to the working directory.
    const QString target = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("program-several.png");

    QProcess boards;
    // Boards of different kinds, models and modes, so the dialog lists some rows it cannot program
    // beside those it can.
    boards.start(QStringLiteral(KRV_BOARD_SIM_PATH),
                 {QStringLiteral("--board"), QStringLiteral("zelta:127.0.0.2:A410:bl"), QStringLiteral("--board"),
                  QStringLiteral("zelta:127.0.0.3:A410:bl"), QStringLiteral("--board"),
                  QStringLiteral("zelta:127.0.0.4:A410:fw"), QStringLiteral("--board"),
                  QStringLiteral("zelta:127.0.0.5:A412:bl"), QStringLiteral("--board"),
                  QStringLiteral("gateway:127.0.0.6:F932:bl"), QStringLiteral("--board"),
                  QStringLiteral("generic:127.0.0.7:B100:fw")});
    if (!boards.waitForStarted() || !boards.waitForReadyRead(5000)) {
        out << "screenshot: the simulated boards did not start (run inside scripts/in-netns.sh)\n";
        return 1;
    }

    QTemporaryDir dir;
    const QString image = krv::test::writeFile(dir, QStringLiteral("A410-0350.bin"),
                                               krv::test::zeltaImageFile(256 * 1024, "A410", "0350"));
    krv::test::ScriptedDialogs dialogs;
    krv::MainWindow window;
    window.show();
    QTest::mouseClick(krv::test::buttonOf(window, "scanButton"), Qt::LeftButton);
    // Its result goes unchecked; an unfinished scan only shows up later as a shorter board list.
    window.operationRunner().waitUntilIdle(10000);
    QTest::mouseClick(krv::test::buttonOf(window, "programSeveralButton"), Qt::LeftButton);
    auto* dialog = window.findChild<krv::ProgramSeveralDialog*>();
    dialogs.chooseFileNext(image);
    QTest::mouseClick(krv::test::buttonOf(*dialog, "chooseImageButton"), Qt::LeftButton);
    auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("boardList"));
    // Only enabled rows are ticked; the dialog disables boards it will not program, and ticking
    // those would not match a real run.
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, 0)->flags().testFlag(Qt::ItemIsEnabled))
            list->item(row, 0)->setCheckState(Qt::Checked);
    }
    // Both boxes are ticked so the picture shows them set.
    dialog->findChild<QCheckBox*>(QStringLiteral("switchFirstBox"))->setChecked(true);
    dialog->findChild<QCheckBox*>(QStringLiteral("rebootBox"))->setChecked(true);
    dialogs.answerNext(krv::UserDialogs::Ok); // the power warning
    QTest::mouseClick(krv::test::buttonOf(*dialog, "startButton"), Qt::LeftButton);

    // Mid-run: the first board about half-way.
    auto* first = static_cast<QProgressBar*>(list->cellWidget(0, 3));
    // The bar in column 3 belongs to the first row. Requiring a maximum above 1 waits until the
    // bar holds the real block count; with 512 blocks, half-way is a value of 256.
    const bool halfway =
        QTest::qWaitFor([first] { return first->maximum() > 1 && first->value() * 2 >= first->maximum(); }, 60000);
    // Gives the other rows a moment to repaint before the grab.
    QTest::qWait(300);
    // Nothing is saved if half-way was never reached, so no picture of the wrong moment is kept.
    const bool saved = halfway && dialog->grab().save(target);
    // The run is stopped rather than waited out, since only the mid-run picture is wanted.
    QTest::mouseClick(krv::test::buttonOf(*dialog, "stopButton"), Qt::LeftButton);
    const bool stopped = QTest::qWaitFor([dialog] { return !dialog->isRunning(); }, 60000);
    boards.terminate();
    boards.waitForFinished();
    out << (saved ? QStringLiteral("screenshot: saved to %1\n").arg(target)
                  : QStringLiteral("screenshot: could not save %1\n").arg(target));
    // Success needs both the saved picture and a dialog that stopped running.
    return saved && stopped ? 0 : 1;
}
