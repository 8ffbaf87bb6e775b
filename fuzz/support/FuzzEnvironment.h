#pragma once

#include "seams/Clock.h"
#include "seams/UserDialogs.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace krv {
class UdpSocket;
}

namespace krv::fuzz {

// A clock that needs no waiting, so that a run through a driver's reply waits takes microseconds yet ends the
// same way every time: time moves on only when the code looks at it (kStepMs per reading) or pauses (by the
// pause's length, without sleeping). A wait therefore times out after a fixed number of polls, and a drain
// (bounded at 100 ms) takes exactly one waiting datagram, whatever the machine's load.
class SteppingClock final : public Clock
{
public:
    static constexpr qint64 kStepMs = 100;

    qint64 ticks() const override;
    qint64 ticksPerSecond() const override;
    void sleepMs(int milliseconds) override;
    void sleepUs(qint64 microseconds) override;

private:
    qint64 ticksPerMs() const;

    mutable std::atomic<qint64> m_now{0};
};

// Answers every box without a user: with Ok or Yes when `agree` is set (so that operations run to their end),
// else with the most cautious button offered. Each box's texts are read, so that their formatting runs too.
class AnsweringDialogs final : public UserDialogs
{
public:
    void setAgree(bool agree) { m_agree = agree; }
    int shown() const { return m_shown; }
    void reset() { m_shown = 0; }

    Button showMessage(const Message& message) override;
    QString chooseFile(const FileRequest& request) override;
    std::optional<QString> askText(const TextRequest& request) override;

private:
    bool m_agree = true;
    int m_shown = 0;
    qsizetype m_textBytes = 0;
};

// Makes every logging category quiet (the wire trace and the boxes' log lines would drown the fuzzer's own
// output) and the timer slack of this thread as small as the system allows, so that the sockets' short
// readiness waits stay short.
void quietProcess();

// Reads and drops every datagram waiting on `socket`.
void dropWaiting(UdpSocket& socket);

// Writes `contents` to a file of this process's own under the temporary folder and returns its path; the same
// path for the same `name` on every call. Aborts when it cannot. The files go when the process exits.
QString scratchFile(const QString& name, const QByteArray& contents);

} // namespace krv::fuzz
