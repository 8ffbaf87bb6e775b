#pragma once

#include <QMetaType>
#include <QString>

namespace krv {

// What a board is known to be doing after an operation, as far as the operation could tell without asking
// it again. Front ends update what they show of the board from it.
struct BoardState
{
    enum class Mode {
        Unknown,    // the operation learned nothing new about what the board runs
        Firmware,   // running its firmware
        BootLoader, // running its boot loader
        Missing,    // stopped answering
    };
    // What the board's flash (or FPGA) holds after a download.
    enum class Image {
        Unknown,  // no download: nothing new
        Partial,  // a download ended before the board took all of it: it must be programmed again
        Complete, // a flash download the board took whole
    };
    Mode mode = Mode::Unknown;
    Image image = Image::Unknown;
    QString firmware;       // the firmware version the board reported ("3.50"), when it answered
    quint32 newAddress = 0; // the address the board confirmed it takes (network order), 0 for none
};

// What one device operation did, as data. The drivers tell the user in boxes (through the dialog seam); the
// outcome is what callers act on, so that no front end ever reads a box's words.
struct Outcome
{
    enum class Kind {
        Done,        // the board did what was asked and said so
        Unchanged,   // nothing needed doing (e.g. the board already has the address)
        Unconfirmed, // sent, but the board did not answer: it may or may not have taken it
        Declined,    // the user answered no to a question, or cancelled
        Refused,     // the board answered with an error code (boardCode)
        NoAnswer,    // the board did not answer
        Stopped,     // a stop request ended it (blocksDone of blocksTotal)
        Differs,     // the board's flash differs from the image
        BadInput,    // a file, image or typed value that cannot be used: nothing was sent
        Unsupported, // this board cannot do it: nothing was sent
    };

    Kind kind = Kind::Done;
    int boardCode = 0; // the board's error code, for Refused
    QString message;   // what the user was told, for reports; may be empty
    BoardState after;
    int blocksDone = 0;  // the blocks the board took, for downloads and verifications
    int blocksTotal = 0; // the blocks the operation had to send or read

    // Done or Unchanged: the board holds what was asked for.
    bool succeeded() const { return kind == Kind::Done || kind == Kind::Unchanged; }
    // Anything but a failure: Done, Unchanged, and Unconfirmed (sent, the answer never came).
    bool failed() const { return !succeeded() && kind != Kind::Unconfirmed; }
    explicit operator bool() const { return succeeded(); }

    static Outcome of(Kind kind, QString message = QString(), int boardCode = 0)
    {
        Outcome outcome;
        outcome.kind = kind;
        outcome.message = std::move(message);
        outcome.boardCode = boardCode;
        return outcome;
    }
    static Outcome done(QString message = QString()) { return of(Kind::Done, std::move(message)); }
    Outcome& withMode(BoardState::Mode mode)
    {
        after.mode = mode;
        return *this;
    }
};

// "done", "unchanged", "unconfirmed", "declined", "refused", "no-answer", "stopped", "differs", "bad-input",
// "unsupported": the names reports and the command line's JSON use.
QString outcomeKindName(Outcome::Kind kind);

// What front ends tell of a board left with part of an image: "This board may hold a partial image: program
// it again."
QString partialImageNotice();

} // namespace krv

Q_DECLARE_METATYPE(krv::Outcome)
