#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace krv {

using WORD = quint16;
using DWORD = quint32;

// One configurable firmware option of a board: shown by name with its description, edited as a flag.
struct FirmwareConfigVariable
{
    QString name;
    QString description;
    bool value = false;
    bool kind = false;

    friend bool operator==(const FirmwareConfigVariable&, const FirmwareConfigVariable&) = default;
};

} // namespace krv

Q_DECLARE_METATYPE(krv::FirmwareConfigVariable)
