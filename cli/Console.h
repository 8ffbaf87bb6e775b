#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace krv::cli {

// krvctl's two output streams, shared by every board's worker thread. Standard output carries results (JSON
// lines, tables, log text); standard error carries the drivers' messages and the progress. On a terminal the
// progress is a block of live lines at the bottom of standard error, redrawn in place; messages are printed
// above it. Every write takes one lock, so lines from several threads never mix.
// Rows of cells as a plain-text table: each column as wide as its widest cell plus two spaces, the last one
// unpadded; one line per row.
QString alignedColumns(const QList<QStringList>& rows);

class Console
{
public:
    Console(std::FILE* out = stdout, std::FILE* err = stderr);

    // Whether standard error is a terminal (live progress lines) or a file or pipe (plain lines).
    bool isTerminal() const { return m_terminal; }

    // One result line (or several) on standard output.
    void out(const QString& text);
    // Text on standard output exactly as given (the debug log's pieces, which need not end a line).
    void outRaw(const QString& text);
    // A line on standard error, prefixed with `board` ("127.0.0.2: ") when one is given; continuation
    // lines of a text with line breaks are indented under the first.
    void note(const QString& board, const QString& text);
    // Replaces the live lines (terminal only; ignored otherwise).
    void setLiveLines(const QStringList& lines);
    // Asks `question` on standard error and reads y or n from standard input; nothing at end of input.
    std::optional<bool> ask(const QString& board, const QString& question);

private:
    void eraseLiveLocked();
    void drawLiveLocked();
    void writeLocked(std::FILE* stream, const QString& text);

    QMutex m_mutex;
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_terminal;
    QStringList m_live;
};

} // namespace krv::cli
