#pragma once

#include "comm/KRVController.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace krv {

class BootLoaderOperations;

// The ZELTA motion controllers: discovery and presence on port 62095, address assignment, and (as the
// driver grows) firmware images, flash and FPGA programming, boot loader control and configuration.
class ZELTA final : public KRVController
{
    Q_OBJECT

public:
    static constexpr quint16 kPort = 62095;
    // The hardware models this driver handles, as the table shows them.
    static const QStringList kModels;

    explicit ZELTA(const DeviceIdentity& identity);

    Family family() const override { return Family::Zelta; }

    // Finds the ZELTA-family boards (and any other board on port 62095) through every adapter.
    static void discoverDevices(QList<DeviceRecord>& records, QString& errorText);
    // Gives the boards on each adapter's network the address a.b.c.95 of that network, after asking.
    static void autoAssignIp();
    // Gives every ZELTA board reachable through any adapter the address `newIp`, without waiting for
    // answers. Always 0.
    static int broadcastIpAddress(std::string newIp);

    void enableEcatLoopback(int port) override;

    bool verifyFlash() override;
    bool supportsVerify() override;
    void programFlash() override;
    bool loadFirmwareFile(std::string path) override;
    void programFpga(quint32 targetCode, std::string path) override;
    void rebootDevice() override;
    void switchToLoader() override;
    bool identifyFirmwareImage() override;
    void saveConfigToFlash() override;
    bool checkPresence(int timeoutMs) override;
    std::string errorMessage(int code) override;
    bool requestFirmwareConfig() override;
    bool writeFirmwareConfig(const QList<WORD>& inputPins, const QList<bool>& values) override;
    bool setIpMask(DWORD mask) override;
    bool setGateway(DWORD gateway) override;
    bool requestNetworkConfig() override;
    int setIpAddress(std::string newIp) override;

private:
    // The CPU-type code for the loaded image on this board, after the model and version checks; nothing
    // (the user told why) when the image must not be programmed.
    std::optional<quint32> checkImageFitsBoard(const QString& firmwareModel, bool kcnc, quint32 version);
    BootLoaderOperations bootLoader();
};

} // namespace krv
