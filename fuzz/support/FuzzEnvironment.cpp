#include "support/FuzzEnvironment.h"

#include "comm/UdpSocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace krv::fuzz {

namespace {

const SystemClock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

} // namespace

qint64 SteppingClock::ticksPerSecond() const
{
    // The system's frequency: a stopwatch reads it once per process, whichever clock is installed then.
    return systemClock().ticksPerSecond();
}

qint64 SteppingClock::ticksPerMs() const
{
    return qMax<qint64>(1, ticksPerSecond() / 1000);
}

qint64 SteppingClock::ticks() const
{
    return m_now.fetch_add(kStepMs * ticksPerMs()) + kStepMs * ticksPerMs();
}

void SteppingClock::sleepMs(int milliseconds)
{
    m_now.fetch_add(qMax(0, milliseconds) * ticksPerMs());
}

void SteppingClock::sleepUs(qint64 microseconds)
{
    m_now.fetch_add(qMax<qint64>(0, microseconds) * ticksPerMs() / 1000);
}

UserDialogs::Button AnsweringDialogs::showMessage(const Message& message)
{
    ++m_shown;
    const QByteArray title = message.title.toUtf8();
    const QByteArray text = message.text.toUtf8();
    m_textBytes += title.size() + text.size();
    // Replaying an input by hand: KRV_FUZZ_SHOW_BOXES=1 build-fuzz/fuzz/<target> <input> shows what the user saw.
    static const bool show = qEnvironmentVariableIsSet("KRV_FUZZ_SHOW_BOXES");
    if (show)
        std::fprintf(stderr, "box: [%s] %s\n", title.constData(), text.constData());
    const std::array<Button, 4> order =
        m_agree ? std::array<Button, 4>{Ok, Yes, No, Cancel} : std::array<Button, 4>{Cancel, No, Ok, Yes};
    for (Button button : order) {
        if (message.buttons.testFlag(button))
            return button;
    }
    return NoButton;
}

QString AnsweringDialogs::chooseFile(const FileRequest& /*request*/)
{
    return {};
}

std::optional<QString> AnsweringDialogs::askText(const TextRequest& /*request*/)
{
    return std::nullopt;
}

void quietProcess()
{
    QLoggingCategory::setFilterRules(QStringLiteral("krv.*=false"));
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void dropWaiting(UdpSocket& socket)
{
    std::array<char, 2048> discard{};
    UdpSocket::Endpoint sender;
    // Bounded: a socket that keeps failing must not hold the target.
    for (int i = 0; i < 4096 && socket.receiveFrom(discard.data(), int(discard.size()), &sender) != 0; ++i) {
    }
}

namespace {

// The scratch files of this process, removed when it exits normally (a crash leaves them for a look).
QStringList& scratchFiles()
{
    static QStringList files;
    return files;
}

void removeScratchFiles()
{
    for (const QString& path : std::as_const(scratchFiles()))
        QFile::remove(path);
}

} // namespace

QString scratchFile(const QString& name, const QByteArray& contents)
{
    const QString path = QDir::temp().filePath(QStringLiteral("krv-fuzz-%1-%2").arg(::getpid()).arg(name));
    if (!scratchFiles().contains(path)) {
        if (scratchFiles().isEmpty())
            std::atexit(removeScratchFiles);
        scratchFiles().append(path);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

} // namespace krv::fuzz
