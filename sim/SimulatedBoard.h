#pragma once

#include "sim/SimulatedConfig.h"
#include "sim/SimulatedFlash.h"
#include "sim/SimulatedGatewayConfig.h"
#include "sim/SimulatedLog.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace krv::sim {

enum class BoardKind { Zelta, Gateway, Generic };
enum class BoardMode { Firmware, BootLoader };

// What a board is: the identity it reports to discovery and presence requests.
struct BoardSetup
{
    BoardKind kind = BoardKind::Zelta;
    std::string address;              // dotted IPv4, must be an address of this machine (127.0.0.x)
    quint16 model = 0xA410;           // "A410"
    quint16 firmwareVersion = 0x0702; // 7.02
    quint16 fpgaVersion = 0x0123;
    quint16 bootLoaderVersion = 0x0105; // 1.05
    std::array<quint8, 6> mac{0x02, 0x4B, 0x52, 0x00, 0x00, 0x01};
    BoardMode mode = BoardMode::Firmware;
    // Overrides the two mode bytes of the identify reply (for boards that send other marks).
    std::optional<std::array<quint8, 2>> modeMark;
    // How long the board stays silent after acknowledging a reboot or a switch to the boot loader, before
    // it answers again in its new mode.
    int restartDelayMs = 2000;
    // How many FPGA finish requests the board answers with "still busy" before it reports done; -1: for ever.
    int fpgaBusyReplies = 0;
};

// A misbehaviour applied to the requests it matches, in the order the faults were added; a drop ends the
// list for that request.
struct Fault
{
    enum class Kind {
        Drop,          // no reply at all
        Delay,         // the reply leaves delayMs later
        ErrorReply,    // an error reply with errorCode instead of the normal answer
        WrongMagic,    // the reply starts with another packet magic
        Duplicate,     // the reply is sent twice
        Oversize,      // the reply carries extraBytes more bytes than it should
        Replace,       // `reply` is sent instead of the normal answer
        Truncate,      // the reply is cut to its first keepBytes bytes
        FromElsewhere, // the replies leave from `fromAddress` (another board of the simulator) instead
        Impostor,      // `fromAddress` sends a success acknowledgement of the command just before the replies
        Stall,         // the board's thread stalls for delayMs of real time before it answers: a loaded machine
        Ignore,        // the board does not act on the request at all (no change of state, no reply): a request lost
                       // on its way, for commands that are never answered
    };

    Kind kind = Kind::Drop;
    std::optional<quint32> command; // matches every command when empty
    int skip = 0;                   // matching requests to let through untouched first
    int count = -1;                 // how many matching requests it applies to after those; -1: all
    int delayMs = 0;
    quint32 errorCode = 0;
    int extraBytes = 8;
    QByteArray reply;
    int keepBytes = 0;
    quint32 fromAddress = 0; // network byte order; must be the address of another board on the same port
};

// One datagram as a board received it.
struct ReceivedDatagram
{
    QByteArray bytes;
    quint32 senderAddress = 0; // network byte order
    quint16 senderPort = 0;
    bool broadcast = false;

    quint32 command() const;
};

// A reply the board wants sent back to the requester.
struct OutgoingReply
{
    QByteArray bytes;
    int delayMs = 0;
    quint32 fromAddress = 0; // 0: the board's own address
};

// The board side of the protocol for one simulated board: its identity, its state, the datagrams it
// received and the faults it should show. It owns no socket (BoardSimulator does the networking), so tests
// and the simulator thread can both use it; every member is thread-safe.
class SimulatedBoard
{
public:
    explicit SimulatedBoard(BoardSetup setup);

    BoardSetup setup() const;
    quint16 port() const; // 62100 for a gateway, else 62095
    quint32 address() const;
    void setMode(BoardMode mode);
    BoardMode mode() const;
    // True from the acknowledgement of a reboot or switch until the restart delay has passed.
    bool restarting() const;
    void setRestartDelayMs(int milliseconds);
    void setFpgaBusyReplies(int count);
    // The file bytes of the FPGA download in progress or last finished, as the blocks delivered them.
    QByteArray fpgaData() const;
    // How many FPGA downloads the board has completed (finish answered with done).
    int fpgaProgrammedCount() const;
    bool ecatLoopback() const;
    // The address the board was last told to take (by 0x90CC); it takes effect at the next power cycle,
    // which the simulator does not model. 0 when none was given.
    quint32 assignedAddress() const;
    // What the last completed flash download left in flash (stored form), and its version word.
    QByteArray flashContents() const;
    quint32 flashVersion() const;

    // The board's firmware configuration (pin words and options byte), which tests may set and read.
    SimulatedConfig& config() { return m_config; }
    // A gateway's mask, gateway address and gateway mode, which tests may set and read.
    SimulatedGatewayConfig& gatewayConfig() { return m_gatewayConfig; }
    // A gateway's flash as its boot loader reads it back: set as if downloaded, one word changed, and the
    // word count its read replies announce instead of the number they deliver (nothing: the true number).
    void setFlashContents(const QByteArray& stored);
    void setFlashWord(qsizetype index, quint16 value);
    void setAnnouncedReadWords(std::optional<quint32> count);
    // The board's debug log stream, which tests and the command line script.
    SimulatedLog& log() { return m_log; }

    void addFault(const Fault& fault);
    void clearFaults();

    QList<ReceivedDatagram> received() const;
    int receivedCount(std::optional<quint32> command = std::nullopt) const;
    void clearReceived();
    // Blocks until the board has received at least `count` datagrams (of `command`, when given) or
    // `timeoutMs` has passed; true when it has.
    bool waitForReceived(int count, int timeoutMs, std::optional<quint32> command = std::nullopt) const;

    // Records the datagram and returns what the board sends back. Called by the simulator thread.
    std::vector<OutgoingReply> handle(const ReceivedDatagram& datagram);

private:
    std::vector<QByteArray> respond(const QByteArray& request);
    QByteArray identifyReply() const;
    std::vector<QByteArray> takeAddress(const QByteArray& request);
    std::vector<QByteArray> programFlash(const QByteArray& request);
    std::vector<QByteArray> readFlash(const QByteArray& request);
    std::optional<quint32> acceptedCpuType() const;
    std::vector<QByteArray> restart(const QByteArray& request);
    std::vector<QByteArray> programFpga(const QByteArray& request);
    // Ends a restart whose delay has passed; true while the board is still restarting. Mutex held.
    bool restartingLocked();
    std::vector<OutgoingReply> applyFaults(quint32 command, std::vector<QByteArray> replies);
    // Whether an Ignore fault takes this request (and uses it up). Mutex held.
    bool ignoredLocked(quint32 command);
    int countLocked(std::optional<quint32> command) const;

    mutable QMutex m_mutex;
    mutable QWaitCondition m_receivedChanged;
    BoardSetup m_setup;
    quint32 m_address;
    quint32 m_assignedAddress = 0;
    SimulatedFlash m_flash;
    std::optional<qint64> m_restartEndsUs; // board time (boardTimeUs())
    BoardMode m_modeAfterRestart = BoardMode::Firmware;
    bool m_ecatLoopback = false;

    struct FpgaDownload
    {
        bool started = false;
        bool complete = false;   // the short last block has arrived
        bool configured = false; // finish answered with done
        quint32 target = 0;
        quint32 size = 0;
        quint32 nextBlock = 1;
        int busyLeft = 0;
        QByteArray data;
    };
    FpgaDownload m_fpga;
    int m_fpgaProgrammed = 0;
    std::vector<Fault> m_faults;
    QList<ReceivedDatagram> m_received;
    SimulatedConfig m_config;               // locks itself
    SimulatedGatewayConfig m_gatewayConfig; // locks itself
    std::optional<quint32> m_announcedReadWords;
    SimulatedLog m_log; // locks itself
};

// "zelta", "gateway" or "generic".
const char* kindName(BoardKind kind);

} // namespace krv::sim
