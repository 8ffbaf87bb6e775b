#pragma once

#include <QString>
#include <QtGlobal>

namespace krv {

// A new IP address typed for a board, checked before anything is sent: four decimal numbers 0 to 255, not
// 0.0.0.0 and no number 255 (a board told to take such an address could no longer be reached), and not an
// address of this PC.
struct NewAddress
{
    enum class Refusal { None, NotAnAddress, NotAssignable, UsedByThisPc };

    quint32 address = 0; // network byte order, when not refused
    Refusal refusal = Refusal::None;

    bool accepted() const { return refusal == Refusal::None; }
    // The address as dotted decimal.
    std::string text() const;
    // What the window says of a refused address: "ERROR: A valid IP address is required" or "The specified IP
    // Address is already being used by this PC."
    QString refusalText() const;
};

NewAddress checkNewAddress(const QString& typed);

} // namespace krv
