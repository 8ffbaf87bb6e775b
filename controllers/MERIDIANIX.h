#pragma once

#include "comm/KRVController.h"

#include <QList>
#include <QStringList>

namespace krv {

class BootLoaderOperations;

// The MERIDIANIX EtherCAT gateway: the ZELTA protocol on port 62100, with a discovery that gives up after
// ten empty polls, flash programming for its one processor followed by a word-by-word verification of the
// flash, and its network settings (mask, gateway address) and gateway mode.
class MERIDIANIX final : public KRVController
{
    Q_OBJECT

public:
    static constexpr quint16 kPort = 62100;
    static const QStringList kModels;

    explicit MERIDIANIX(const DeviceIdentity& identity);

    Family family() const override { return Family::Meridianix; }

    static void discoverDevices(QList<DeviceRecord>& records, QString& errorText);
    // Gives every gateway reachable through any adapter the address `newIp`, without waiting for answers.
    // Always 0.
    static int broadcastIpAddress(std::string newIp);

    // Asks the gateway to loop its EtherCAT traffic back. The gateway takes commands on its own port only,
    // so `port` is not used.
    void enableEcatLoopback(int port) override;
    bool verifyFlash() override;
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
    BootLoaderOperations bootLoader();
    // Sends the mask (selector 1) or the gateway address (0) and tells the user how it went.
    void setNetworkAddress(quint32 selector, DWORD address, const QString& failureText);
};

} // namespace krv
