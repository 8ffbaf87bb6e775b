/*
 * Sends results to one stream and messages and progress to the other, with every write made under
 * one mutex so text from several threads never interleaves. On a terminal, the live block stays at
 * the bottom of the error stream. Each note or question first erases that block with escape codes,
 * writes its text, then redraws the block. ask keeps the lock while it waits on standard input, so
 * other threads' output waits until the question is answered.
 */
#include "cli/Console.h"

#include "cli/Terminal.h"

#include <QMutexLocker>

#include <array>
#include <cstring>

namespace krv::cli {

// Rows may differ in length; a column is as wide as its widest cell. For example, rows {"ab","x"}
// and {"abcd","yy"} give column 0 a width of 4, so its cells are padded to 6 characters.
QString alignedColumns(const QList<QStringList>& rows)
{
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        if (widths.size() < row.size())
            widths.resize(row.size(), 0);
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = qMax(widths[c], row.at(c).size());
    }
    QString table;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row.at(c).leftJustified(widths[c] + 2) : row.at(c);
        table += line + u'\n';
    }
    return table;
}

Console::Console(std::FILE* out, std::FILE* err) : m_out(out), m_err(err), m_terminal(isTerminalStream(err)) {}

void Console::writeLocked(std::FILE* stream, const QString& text)
{
    // The text is converted to the local 8-bit encoding and flushed at once, so it appears before
    // any later erase, redraw or prompt.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void Console::out(const QString& text)
{
    const QMutexLocker lock(&m_mutex);
    writeLocked(m_out, text.endsWith(u'\n') ? text : text + u'\n');
}

void Console::outRaw(const QString& text)
{
    const QMutexLocker lock(&m_mutex);
    writeLocked(m_out, text);
}

void Console::note(const QString& board, const QString& text)
{
    const QString prefix = board.isEmpty() ? QStringLiteral("krvctl: ") : board + QStringLiteral(": ");
    QStringList lines = text.split(u'\n');
    // Trailing empty lines are dropped, but at least one line is always kept, so an empty text
    // still prints the bare prefix.
    while (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QString block;
    for (qsizetype i = 0; i < lines.size(); ++i)
        block += (i == 0 ? prefix : QString(prefix.size(), u' ')) + lines.at(i) + u'\n';
    const QMutexLocker lock(&m_mutex);
    eraseLiveLocked();
    writeLocked(m_err, block);
    drawLiveLocked();
}

void Console::setLiveLines(const QStringList& lines)
{
    if (!m_terminal)
        return;
    const QMutexLocker lock(&m_mutex);
    eraseLiveLocked();
    m_live = lines;
    drawLiveLocked();
}

void Console::eraseLiveLocked()
{
    // Every live line is written with a trailing newline, so the cursor sits one line below the
    // block, and moving up m_live.size() lines reaches its first line.
    if (!m_terminal || m_live.isEmpty())
        return;
    // Up to the first live line, then clear to the end of the screen.
    writeLocked(m_err, QStringLiteral("\x1b[%1F\x1b[J").arg(m_live.size()));
}

void Console::drawLiveLocked()
{
    if (!m_terminal || m_live.isEmpty())
        return;
    writeLocked(m_err, m_live.join(u'\n') + u'\n');
}

std::optional<bool> Console::ask(const QString& board, const QString& question)
{
    // The lock is held for the whole exchange, including every repeated prompt.
    const QMutexLocker lock(&m_mutex);
    eraseLiveLocked();
    const QString prefix = board.isEmpty() ? QString() : board + QStringLiteral(": ");
    for (;;) {
        writeLocked(m_err, prefix + question + QStringLiteral(" [y/n] "));
        std::array<char, 64> answer{};
        // fgets fails at end of input or on a read error; the live lines are redrawn before
        // returning no answer.
        if (!std::fgets(answer.data(), int(answer.size()), stdin)) {
            drawLiveLocked();
            return std::nullopt;
        }
        // A longer line than the buffer is read to its end, so that its rest is not taken as the next answer.
        if (!std::strchr(answer.data(), '\n')) {
            int c = 0;
            while ((c = std::fgetc(stdin)) != '\n' && c != EOF) {
            }
        }
        // Any other reply, including an empty line, falls through and asks again.
        const QString text = QString::fromLocal8Bit(answer.data()).trimmed().toLower();
        if (text == u"y" || text == u"yes") {
            drawLiveLocked();
            return true;
        }
        if (text == u"n" || text == u"no") {
            drawLiveLocked();
            return false;
        }
    }
}

} // namespace krv::cli
