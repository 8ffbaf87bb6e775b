#pragma once

#include "protocol/DeviceRecord.h"
#include "protocol/FirmwareConfigVariable.h"

#include <QObject>

#include <memory>
#include <string>

namespace krv {

class UdpSocket;

// The board behind the selected table row: its identity, the socket through which the program talks to it,
// the two reply waits every command exchange is built on, and the device operations the panels, the main
// window and the debug terminal call. One driver class per board family derives from it; callers never
// look at the concrete class. Created without parent and owned by the main window, which deletes it on
// every change of selection. All operations run on the GUI thread and block it while they wait.
class KRVController : public QObject
{
    Q_OBJECT

public:
    // Results of the reply waits.
    enum WaitResult { Success = 0, ErrorReply = -1, TimedOut = -2 };

    ~KRVController() override;

    // Device operations, in the order the boards' drivers were designed around.
    virtual void enableEcatLoopback(int port);
    virtual bool verifyFlash() = 0;
    virtual bool supportsVerify();
    virtual void programFlash() = 0;
    virtual bool loadFirmwareFile(std::string path) = 0;
    virtual void programFpga(quint32 targetCode, std::string path) = 0;
    virtual void rebootDevice() = 0;
    virtual void switchToLoader() = 0;
    virtual bool identifyFirmwareImage() = 0;
    virtual void saveConfigToFlash() = 0;
    virtual bool checkPresence(int timeoutMs) = 0;
    virtual std::string errorMessage(int code) = 0;
    virtual bool requestFirmwareConfig() = 0;
    // `values`: one flag per received variable, in the order received; at most 10 are used.
    virtual bool writeFirmwareConfig(const QList<WORD>& inputPins, const QList<bool>& values) = 0;
    virtual bool setIpMask(DWORD mask) = 0;
    virtual bool setGateway(DWORD gateway) = 0;
    virtual bool requestNetworkConfig() = 0;
    // 0: nothing sent, declined or acknowledged; 10000: error reply; 10100: no reply.
    virtual int setIpAddress(std::string newIp);

    // Waits up to `timeoutMs` for the whole reply to `command` on `socket`: 0 with the reply's first `length`
    // bytes copied into `buffer` (header included; bytes past a shorter reply read as zero) and `value` set to
    // its third word, -1 for an error reply (same copy, `value` = the board's error code), -2 on time-out
    // (buffer untouched, `value` 0). Datagrams with another magic or another reply code are dropped. Shows
    // nothing; never resends.
    int waitForReply(UdpSocket& socket, quint32 command, int timeoutMs, quint32& value, void* buffer, int length);
    // Waits up to `timeoutMs` for the 12-byte acknowledgement of `command` (the magic is not examined; a longer
    // datagram never counts). 0 on success, -1 on an error reply (after "Error with response! Code=%1"), -2 on
    // time-out (after "No Response from Device. Please try again" unless `quiet`). `value`: the third word.
    int waitForAck(UdpSocket& socket, quint32 command, int timeoutMs, quint32& value, bool quiet);

    // "ZELTA", "MERIDIANIX" or "Generic Device": the caption of the board's configuration tab.
    const std::string& deviceTypeName() const { return typeName; }
    bool isPresent() const { return present; }
    // The board's address (network byte order) and hardware model text, as the table showed them.
    quint32 boardAddress() const { return ipAddress; }
    const std::string& hardwareModel() const { return hardware; }

    // Registers WORD, DWORD, QList<WORD> and QList<FirmwareConfigVariable> under those names, so that the
    // controller's signals can be connected by name and queued.
    static void registerMetaTypes();

signals:
    void progressRangeChanged(int max);
    void progressValueChanged(int value);
    void progressPulse();
    void firmwareInfoChanged(QString text);
    void firmwareOpEnabled(bool enabled);
    void meridianixOpEnabled(bool enabled);
    void firmwareConfigReceived(QList<WORD> inputPins, QList<FirmwareConfigVariable> variables);
    void nwConfigReceived(DWORD mask, DWORD gateway);

protected:
    // Binds the socket to the adapter through which the board was found, on an ephemeral port. A socket that
    // fails to bind is not examined here: every later exchange simply times out.
    explicit KRVController(const DeviceIdentity& identity);

    // Sends `request` to the board at `port`.
    bool sendToBoard(const QByteArray& request, quint16 port);
    // Reads and drops every datagram already waiting, pausing 1 ms between reads.
    void drainSocket();
    // The presence check of the boards that answer identify with the reply waiter: timeoutMs / 500 attempts
    // of 500 ms each, all of them run, the last one decides. Reports a vanished board once.
    bool checkPresenceByIdentify(int timeoutMs, quint16 port);

    quint32 magic = 0;                 // first word of every request; set by the driver class
    std::unique_ptr<UdpSocket> socket; // bound to the adapter that reached the board
    quint32 ipAddress = 0;             // the board, network byte order
    bool present = true;               // cleared when the board stops answering
    std::string hardware;              // model text, e.g. "A410"
    std::string serialNumber;
    std::string typeName; // set by the driver class
    std::string firmware;
};

} // namespace krv
