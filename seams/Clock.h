#pragma once

#include <QTime>
#include <QtGlobal>

#include <atomic>

namespace krv {

// The one source of time for the device code: stopwatch readings and pauses.
//
// Device exchanges wait for seconds at a time (a 20 s presence check, twenty 10 s FPGA time-outs). Tests
// install a faster clock so that those waits run for real against a simulated board in milliseconds,
// without touching the constants of the protocol.
class Clock
{
public:
    virtual ~Clock() = default;

    // Monotonic counter reading in ticks of ticksPerSecond().
    virtual qint64 ticks() const = 0;
    // A reading that never moves time on by itself, for observers outside the device code (a simulated
    // board keeping its own time). Only a clock whose time advances when read (a test's virtual clock)
    // answers differently from ticks().
    virtual qint64 peekTicks() const { return ticks(); }
    virtual qint64 ticksPerSecond() const = 0;
    virtual void sleepMs(int milliseconds) = 0;
    virtual void sleepUs(qint64 microseconds) = 0;
    // The wall-clock time of day in UTC, to the millisecond: what the debug log's time stamps show.
    virtual QTime utcTimeOfDay() const;

    // The installed clock (the system clock unless a test installed another). Thread-safe.
    static Clock& instance();
    // Installs `clock` (not owned; null restores the system clock) and returns the previous one.
    static Clock* install(Clock* clock);
};

// The operating system's monotonic high-resolution counter and its sleep.
class SystemClock final : public Clock
{
public:
    qint64 ticks() const override;
    qint64 ticksPerSecond() const override;
    void sleepMs(int milliseconds) override;
    void sleepUs(qint64 microseconds) override;
};

// Runs time `factor` times faster than the system clock: readings grow `factor` times faster and a pause
// of n ms lasts n / factor ms. Used by tests for the protocol's long waits.
class ScaledClock final : public Clock
{
public:
    explicit ScaledClock(double factor);

    qint64 ticks() const override;
    qint64 ticksPerSecond() const override;
    void sleepMs(int milliseconds) override;
    void sleepUs(qint64 microseconds) override;

private:
    SystemClock m_system;
    double m_factor;
    qint64 m_origin;
};

// Installs a clock for the lifetime of the guard and puts the previous one back afterwards.
class ClockOverride
{
public:
    explicit ClockOverride(Clock& clock) : m_previous(Clock::install(&clock)) {}
    ~ClockOverride() { Clock::install(m_previous); }
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    Clock* m_previous;
};

} // namespace krv
