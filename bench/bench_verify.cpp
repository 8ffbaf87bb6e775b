// Verifies a 2,097,200-byte firmware image against a simulated gateway over loopback and prints the time per
// block read back. The gateway runs in-process on the simulator's own thread, its flash loaded with the
// image as if it had been programmed, so the run measures the read-back exchanges alone.
//
//   scripts/in-netns.sh build/bench/bench_verify
//   ...
//   verify: 812 ms, blocks 4097, per block 0.198 ms

#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "firmware/FirmwareImage.h"
#include "seams/UserDialogs.h"
#include "sim/BoardSimulator.h"
#include "support/FirmwareFiles.h"
#include "support/SimulatedNetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

using namespace krv;

namespace {

constexpr int kImageSize = 2'097'200;

// Any box means the verification did not run through: it is recorded and reported.
class BenchDialogs final : public UserDialogs
{
public:
    Button showMessage(const Message& message) override
    {
        problems.append(message.text);
        return message.buttons.testFlag(No) ? No : Ok;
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
    const UserDialogsOverride installed(dialogs);

    sim::BoardSimulator simulator;
    sim::BoardSetup setup = test::gatewayBoard("127.0.0.2");
    setup.mode = sim::BoardMode::BootLoader;
    sim::SimulatedBoard* board = simulator.addBoard(setup);
    QString error;
    if (!simulator.start(&error)) {
        out << "bench_verify: the simulated gateway did not start (run inside scripts/in-netns.sh): " << error << '\n';
        return 1;
    }

    QTemporaryDir dir;
    const QString path = test::writeFile(dir, QStringLiteral("large.bin"), test::gatewayImageFile(kImageSize, "0215"));
    const auto controller = createController(test::identityOf(setup));
    if (!controller->loadFirmwareFile(path.toStdString())) {
        out << "bench_verify: the image did not load\n";
        return 1;
    }
    const FirmwareImage& image = FirmwareImage::instance();
    board->setFlashContents(QByteArray(image.bytes().data(), image.length()));
    const qsizetype blocks = (image.wordCount() + 255) / 256;

    QElapsedTimer wall;
    wall.start();
    const bool verified = controller->verifyFlash().succeeded();
    const double totalMs = double(wall.nsecsElapsed()) / 1e6;
    simulator.stop();

    if (!verified || !dialogs.problems.isEmpty()) {
        out << "bench_verify: verification failed: " << dialogs.problems.join(QStringLiteral(" / ")) << '\n';
        return 1;
    }
    out << "image " << kImageSize << " bytes, read requests " << board->receivedCount() << '\n';
    out << QStringLiteral("verify: %1 ms, blocks %2, per block %3 ms")
               .arg(qRound64(totalMs))
               .arg(blocks)
               .arg(totalMs / double(blocks), 0, 'f', 3)
        << '\n';
    return 0;
}
