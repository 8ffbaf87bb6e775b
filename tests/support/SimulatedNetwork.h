#pragma once

#include "protocol/DeviceRecord.h"
#include "sim/BoardSimulator.h"

#include <QString>

namespace krv::test {

// Shorthands for the boards tests put on loopback.
sim::BoardSetup zeltaBoard(const char* address, quint16 model = 0xA410, sim::BoardMode mode = sim::BoardMode::Firmware);
sim::BoardSetup gatewayBoard(const char* address);
sim::BoardSetup genericBoard(const char* address, quint16 model = 0xB100);

// The identity the main window would build for a board found through 127.0.0.1.
DeviceIdentity identityOf(const sim::BoardSetup& board, const char* adapterIp = "127.0.0.1");

// Starts the simulator; the test fails (with the reason) when a board's socket cannot be bound.
#define KRV_START_SIMULATOR(simulator)                                                                                 \
    do {                                                                                                               \
        QString simulatorError;                                                                                        \
        QVERIFY2((simulator).start(&simulatorError), qPrintable(simulatorError));                                      \
    } while (false)

} // namespace krv::test
