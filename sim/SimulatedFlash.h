#pragma once

#include <QByteArray>

#include <optional>

namespace krv::sim {

// The boot loader's side of a flash download, with the checks a real board makes: the order of start,
// blocks and end, block numbers, word counts, the announced length and the checksum. Not thread-safe: the
// owning SimulatedBoard serialises access.
class SimulatedFlash
{
public:
    // The board's answer to a start, block or end command: an acknowledgement or an error reply.
    // `acceptedCpuType` is the processor code this board's boot loader takes (none: any).
    QByteArray handle(const QByteArray& request, bool bootLoaderRunning, std::optional<quint32> acceptedCpuType);

    // The gateway boot loader's answer to a read-flash request: up to the wanted number of words (at most
    // 256) from the first word asked for, fewer (or none) at the end of what the flash holds. The count field
    // says how many were delivered, unless `announcedWords` makes it say something else.
    QByteArray read(const QByteArray& request, std::optional<quint32> announcedWords) const;

    // What the last completed download left in flash (stored form) and its version word.
    QByteArray contents() const { return m_flash; }
    quint32 version() const { return m_version; }
    // Puts an image into flash as if it had been downloaded.
    void setContents(const QByteArray& stored) { m_flash = stored; }
    // Changes one 16-bit word of the flash (little-endian, as the blocks carry it); outside the flash: nothing.
    void setWord(qsizetype index, quint16 value);

private:
    QByteArray start(const QByteArray& request, std::optional<quint32> acceptedCpuType);
    QByteArray block(const QByteArray& request);
    QByteArray end(const QByteArray& request);
    QByteArray reject(quint32 command, quint32 error);

    bool m_started = false;
    quint32 m_announcedWords = 0;
    quint32 m_announcedChecksum = 0;
    quint32 m_nextBlock = 1;
    QByteArray m_download;
    QByteArray m_flash;
    quint32 m_version = 0;
};

} // namespace krv::sim
