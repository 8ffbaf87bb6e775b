// Times Scan Network two ways against the same simulated boards: the two discoveries called directly, one
// after the other, as the window once ran them on its own thread; and the window's Scan Network button, which
// runs them on the operation runner's worker thread. The worker must add nothing the user could notice.
//
//   scripts/in-netns.sh build/bench/bench_scan
//   ...
//   scan: direct <ms> ms, window <ms> ms, difference <ms> ms (median of <n>, <boards> boards)

#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"
#include "sim/BoardSimulator.h"
#include "support/SimulatedNetwork.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTextStream>

#include <algorithm>

using namespace krv;

namespace {

constexpr int kRounds = 7;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    sim::BoardSimulator simulator;
    // Six controllers and two gateways, each with a serial number of its own.
    for (int n = 0; n < 8; ++n) {
        const QByteArray address = QStringLiteral("127.0.0.%1").arg(2 + n).toLatin1();
        sim::BoardSetup setup = n < 6 ? test::zeltaBoard(address.constData()) : test::gatewayBoard(address.constData());
        setup.mac[5] = quint8(0x10 + n);
        simulator.addBoard(setup);
    }
    QString error;
    if (!simulator.start(&error)) {
        out << "bench_scan: " << error << " (run inside scripts/in-netns.sh)\n";
        return 1;
    }
    const int boards = int(simulator.boards().size());

    MainWindow window;
    auto* scanButton = window.findChild<QPushButton*>(QStringLiteral("scanButton"));
    const QAbstractItemModel* found = window.findChild<QTableView*>(QStringLiteral("deviceTable"))->model();

    QList<double> direct;
    QList<double> throughWindow;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QList<DeviceRecord> records;
        QList<DeviceRecord> gateways;
        QString errorText;
        ZELTA::discoverDevices(records, errorText);
        MERIDIANIX::discoverDevices(gateways, errorText);
        records.append(gateways);
        direct.append(double(timer.nsecsElapsed()) / 1e6);
        if (records.size() != boards) {
            out << "bench_scan: the direct scan found " << records.size() << " of " << boards << " boards\n";
            return 1;
        }

        timer.restart();
        scanButton->click();
        window.operationRunner().waitUntilIdle(60'000);
        throughWindow.append(double(timer.nsecsElapsed()) / 1e6);
        if (found->rowCount() != boards) {
            out << "bench_scan: the window's scan found " << found->rowCount() << " of " << boards << " boards\n";
            return 1;
        }
    }
    const double directMs = median(direct);
    const double windowMs = median(throughWindow);
    out << QStringLiteral("scan: direct %1 ms, window %2 ms, difference %3 ms (median of %4, %5 boards)")
               .arg(directMs, 0, 'f', 1)
               .arg(windowMs, 0, 'f', 1)
               .arg(windowMs - directMs, 0, 'f', 1)
               .arg(kRounds)
               .arg(boards)
        << '\n';
    return 0;
}
