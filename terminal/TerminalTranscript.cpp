#include "terminal/TerminalTranscript.h"

#include <QDir>
#include <QSaveFile>

namespace krv {

namespace {

constexpr qint64 kCopyChunk = 1 << 20;

// `target` is opened as a text file: its "\n" become the platform's line ends.
bool writeAll(QIODevice& target, const QByteArray& bytes)
{
    return target.write(bytes) == bytes.size();
}

// Copies `source` to `target` a chunk at a time, so that a long log is never held in memory whole.
bool copyInto(QIODevice& target, QFile& source)
{
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kCopyChunk);
        if (chunk.isEmpty() || !writeAll(target, chunk))
            return false;
    }
    return true;
}

} // namespace

TerminalTranscript::TerminalTranscript() : m_spool(QDir::tempPath() + QStringLiteral("/krv-terminal-XXXXXX.log"))
{
    if (!m_spool.open())
        m_spool.setFileName(QString()); // kept in memory instead
}

QString TerminalTranscript::asShown(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    shown.replace(QChar::ParagraphSeparator, u'\n');
    shown.replace(QChar::LineSeparator, u'\n');
    return shown;
}

bool TerminalTranscript::append(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (m_spool.isOpen()) {
        if (m_spool.write(bytes) != bytes.size()) {
            // The disk is full or gone: keep what follows in memory rather than lose it.
            m_spool.close();
            m_memory.append(bytes);
        }
    } else {
        m_memory.append(bytes);
    }
    if (!m_continuous.isOpen())
        return true;
    // Flushed at once: the file is the record of what was shown, up to the moment it is read.
    if (!writeAll(m_continuous, bytes) || !m_continuous.flush()) {
        m_continuousError = m_continuous.errorString();
        m_continuous.close();
        return false;
    }
    return true;
}

bool TerminalTranscript::saveTo(const QString& path, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        error = file.errorString();
        return false;
    }
    bool written = true;
    if (!m_spool.fileName().isEmpty()) {
        if (m_spool.isOpen())
            m_spool.flush();
        // Read through a second handle: the spool keeps its own position for the text still to come.
        QFile spool(m_spool.fileName());
        if (!spool.open(QIODevice::ReadOnly)) {
            error = spool.errorString();
            file.cancelWriting();
            return false;
        }
        written = copyInto(file, spool);
    }
    written = written && writeAll(file, m_memory);
    if (!written || !file.commit()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool TerminalTranscript::startContinuous(const QString& path, QString& error)
{
    stopContinuous();
    m_continuousError.clear();
    m_continuous.setFileName(path);
    if (!m_continuous.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error = m_continuous.errorString();
        return false;
    }
    return true;
}

void TerminalTranscript::stopContinuous()
{
    if (m_continuous.isOpen())
        m_continuous.close();
}

} // namespace krv
