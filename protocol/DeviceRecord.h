#pragma once

#include <string>

namespace krv {

// One board found by a scan, as the device table shows it: eight texts in column order plus the mode
// number. Discovery fills it from the board's identification reply.
struct DeviceRecord
{
    enum ModeNumber { FirmwareRunning = 1, BootLoaderRunning = 2 };

    std::string ipAddress;    // dotted decimal
    std::string firmware;     // "%X.%02X"
    std::string serialNumber; // the MAC address, twelve upper-case hex digits
    std::string fpga;         // "%04X"
    std::string bootLoader;   // "%X.%02X"
    std::string hardware;     // the model text, "%04X"
    std::string adapterIp;    // the PC adapter through which the board answered
    std::string mode;         // "FW" or "BL"
    int modeNumber = 0;       // 1 for "FW", 2 for "BL"
};

// The five texts of the selected table row from which a controller is built.
struct DeviceIdentity
{
    std::string ipAddress;
    std::string serialNumber;
    std::string hardware;
    std::string adapterIp;
    std::string firmware;
};

} // namespace krv
