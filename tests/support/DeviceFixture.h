#pragma once

#include "comm/KRVController.h"
#include "seams/Clock.h"
#include "sim/BoardSimulator.h"
#include "support/ScriptedDialogs.h"
#include "support/VirtualClock.h"

#include <QList>
#include <QTemporaryDir>

#include <memory>

namespace krv::test {

// What a test of one board's operations sets up again and again: a virtual clock (so the protocol's long
// waits take little real time, and a time-out comes only from a board that stays silent), scripted dialogs, a
// temporary folder for image files, one simulated board and the controller the main window would create for
// it. Tear-down runs in the reverse order: the controller before the board it talks to, the dialogs and the
// clock last.
class DeviceFixture
{
public:
    DeviceFixture();
    // For a test that needs real elapsed time (a window that must stay alive while an operation runs): a
    // clock running `realTimeFactor` times as fast as the system's instead of the virtual one.
    explicit DeviceFixture(double realTimeFactor);
    ~DeviceFixture();
    DeviceFixture(const DeviceFixture&) = delete;
    DeviceFixture& operator=(const DeviceFixture&) = delete;

    ScriptedDialogs& dialogs() { return m_dialogs; }
    const QTemporaryDir& dir() const { return m_dir; }
    // Writes `contents` to `name` in the temporary folder and returns its path.
    QString writeFile(const QString& name, const QByteArray& contents) const;

    // Starts a simulator with one board as `setup` says, with `faults`, and creates its controller; an earlier
    // board and controller are dropped first. Null, with the reason in `error`, when the board cannot start.
    sim::SimulatedBoard* startBoard(const sim::BoardSetup& setup, const QList<sim::Fault>& faults = {},
                                    QString* error = nullptr);

    // Another board for the next startBoard() to serve beside the board under test: a bystander, or the
    // address that FromElsewhere and Impostor faults send from.
    void alsoServe(const sim::BoardSetup& setup) { m_bystanders.append(setup); }

    sim::SimulatedBoard* board() const { return m_board; }
    KRVController* controller() const { return m_controller.get(); }

private:
    std::unique_ptr<Clock> m_clock;
    ClockOverride m_clockOverride{*m_clock};
    ScriptedDialogs m_dialogs;
    QTemporaryDir m_dir;
    std::unique_ptr<sim::BoardSimulator> m_simulator;
    QList<sim::BoardSetup> m_bystanders;
    sim::SimulatedBoard* m_board = nullptr;
    std::unique_ptr<KRVController> m_controller;
};

// Starts the fixture's board; the test fails (with the reason) when it cannot.
#define KRV_START_BOARD(fixture, ...)                                                                                  \
    do {                                                                                                               \
        QString boardError;                                                                                            \
        QVERIFY2((fixture).startBoard(__VA_ARGS__, &boardError), qPrintable(boardError));                              \
    } while (false)

} // namespace krv::test
