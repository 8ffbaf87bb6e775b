#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

namespace krv {

// Everything a terminal window has shown, kept in a temporary file rather than read back from the view:
// the view may drop its oldest lines, and a flood of log text must not grow the program's memory. It also
// copies each new piece to a file the user chose, as it arrives (Save Continuously). The text is kept with
// its line breaks as the view shows them ("\r\n" and a lone "\r" end a line, as in the view), so that a
// saved file holds exactly the lines shown, in order. Text files get the platform's line ends.
class TerminalTranscript
{
public:
    TerminalTranscript();

    // The text as the view shows it: every line break a plain "\n".
    static QString asShown(const QString& text);

    // Keeps `text` (already as shown) and copies it to the continuous file, if one is open. False when the
    // continuous file could not be written: it is closed then, and continuousError() says why.
    bool append(const QString& text);

    // Writes everything kept so far to `path`, replacing it. False, with the reason in `error`, on failure.
    bool saveTo(const QString& path, QString& error);

    // Starts appending each new piece to `path` (created when missing). False, with the reason, on failure.
    bool startContinuous(const QString& path, QString& error);
    void stopContinuous();
    bool isContinuous() const { return m_continuous.isOpen(); }
    QString continuousPath() const { return m_continuous.fileName(); }
    QString continuousError() const { return m_continuousError; }

private:
    QTemporaryFile m_spool;
    QByteArray m_memory; // used only when no temporary file could be made
    QFile m_continuous;
    QString m_continuousError;
};

} // namespace krv
