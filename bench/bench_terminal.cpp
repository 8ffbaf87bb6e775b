// Streams log datagrams at 100 per second for a minute into an open debug terminal window (offscreen) and
// prints how many the window showed, the processor time the program side used, and how much its resident
// memory grew for each MiB of log text shown. The board runs in a process of its own (krv-board-sim), so
// the figures count this process only. Exits with 1 when the memory grew by more than 10 MiB per MiB of text
// (the view wraps long lines, which costs it about a fifth more per line than unwrapped ones).
//
//   scripts/in-netns.sh build/bench/bench_terminal
//   ...
//   terminal: 6100/6100, cpu 2.4%, rss growth 9250 KiB per MiB of text

#include "terminal/DebugTerminalWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

using namespace krv;

namespace {

constexpr int kRate = 100;
constexpr int kDefaultLines = 6100; // 61 s at 100 per second
constexpr int kLineBytes = 120;
constexpr int kWarmUpLines = 200;
constexpr int kSettleMs = 5000; // how long to wait for stragglers after the last datagram is due
constexpr qint64 kMaxGrowthKiBPerMiB = 10 * 1024;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression vmRss(QStringLiteral("^VmRSS:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    return vmRss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// The sequence numbers of the generated lines that the view shows, each with its time stamp.
QSet<int> shownLines(const QPlainTextEdit& view)
{
    static const QRegularExpression line(QStringLiteral("^\\d+\\.\\d+\\.\\d+:  seq (\\d{6}) "),
                                         QRegularExpression::MultilineOption);
    QSet<int> shown;
    QRegularExpressionMatchIterator matches = line.globalMatch(view.toPlainText());
    while (matches.hasNext())
        shown.insert(matches.next().captured(1).toInt());
    return shown;
}

void spinEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    // A shorter run for profiling: bench_terminal <lines>.
    const int kLines = argc > 1 ? qMax(QString::fromLocal8Bit(argv[1]).toInt(), 1) : kDefaultLines;

    QProcess board;
    board.start(QStringLiteral(KRV_BOARD_SIM_PATH),
                {QStringLiteral("--board"), QStringLiteral("zelta:127.0.0.2:A410"), QStringLiteral("--log-rate"),
                 QString::number(kRate), QStringLiteral("--log-lines"), QString::number(kLines),
                 QStringLiteral("--log-size"), QString::number(kLineBytes)});
    if (!board.waitForStarted() || !board.waitForReadyRead(5000)) {
        out << "bench_terminal: the simulated board did not start (run inside scripts/in-netns.sh)\n";
        return 1;
    }
    board.readAllStandardOutput();

    auto* window =
        new DebugTerminalWindow(QStringLiteral("127.0.0.2"), 62095, QStringLiteral("A410"), nullptr, nullptr);
    window->show();
    auto* view = window->findChild<QPlainTextEdit*>(QStringLiteral("terminalView"));
    // The baseline is taken once the window has shown a few screens of log: what it then allocates (glyph
    // caches, paint buffers) is start-up cost, not the cost of holding the text.
    while (view->document()->blockCount() < kWarmUpLines)
        spinEventLoop(10);
    const int linesBefore = view->document()->blockCount() - 2;
    const qint64 rssBefore = residentKiB();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();

    const qint64 streamMs = qint64(kLines) * 1000 / kRate;
    // One block per log line, after the start line; the last block is the empty one the final newline opens.
    // Counting blocks costs next to nothing; the lines are checked one by one after the measurement.
    while (wall.elapsed() < streamMs + kSettleMs && view->document()->blockCount() < kLines + 2)
        spinEventLoop(1000);
    const double cpuUsed = cpuSeconds() - cpuBefore;
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const qint64 rssAfter = residentKiB();
    const qsizetype shownCount = shownLines(*view).size();
    const qsizetype characters = view->document()->characterCount();

    board.terminate();
    board.waitForFinished();
    static const QRegularExpression sentLine(QStringLiteral("log datagrams sent: (\\d+)"));
    const qint64 sent = sentLine.match(QString::fromLatin1(board.readAllStandardOutput())).captured(1).toLongLong();
    delete window;

    const double textMiB = double(shownCount - linesBefore) * kLineBytes / (1024.0 * 1024.0);
    out << "rate " << kRate << "/s, " << kLines << " lines of " << kLineBytes << " bytes, " << wallSeconds
        << " s, view " << characters << " characters\n";
    out << "rss " << rssBefore << " KiB after " << linesBefore << " lines -> " << rssAfter << " KiB\n";
    const qint64 growthPerMiB = textMiB > 0 ? qRound64(double(rssAfter - rssBefore) / textMiB) : 0;
    out << QStringLiteral("terminal: %1/%2, cpu %3%, rss growth %4 KiB per MiB of text")
               .arg(shownCount)
               .arg(sent)
               .arg(100.0 * cpuUsed / wallSeconds, 0, 'f', 1)
               .arg(growthPerMiB)
        << '\n';
    if (growthPerMiB > kMaxGrowthKiBPerMiB) {
        out << "bench_terminal: memory grew by more than the " << kMaxGrowthKiBPerMiB
            << " KiB per MiB of text allowed\n";
        return 1;
    }
    return 0;
}
