#pragma once

#include "comm/KRVController.h"

namespace krv {

class BootLoaderOperations;

// Any other board of the maker that answers on port 62095: it can be watched, restarted and have its FPGA
// programmed on the assumption that it speaks the ZELTA protocol; it has no images and no configuration.
class GenericDevice final : public KRVController
{
    Q_OBJECT

public:
    static constexpr quint16 kPort = 62095;

    explicit GenericDevice(const DeviceIdentity& identity);

    Family family() const override { return Family::Generic; }

    bool verifyFlash() override;
    void programFlash() override;
    bool loadFirmwareFile(std::string path) override;
    void programFpga(quint32 targetCode, std::string path) override;
    void rebootDevice() override;
    void switchToLoader() override;
    bool identifyFirmwareImage() override;
    void saveConfigToFlash() override;
    // `attempts` requests of about 10 ms each; stops at the first answer.
    bool checkPresence(int attempts) override;
    std::string errorMessage(int code) override;
    bool requestFirmwareConfig() override;
    bool writeFirmwareConfig(const QList<WORD>& inputPins, const QList<bool>& values) override;
    bool setIpMask(DWORD mask) override;
    bool setGateway(DWORD gateway) override;
    bool requestNetworkConfig() override;

private:
    BootLoaderOperations bootLoader();
};

} // namespace krv
