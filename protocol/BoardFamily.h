#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>

namespace krv {

// The board families the program knows, as data: which port each listens on, which hardware models belong
// to it, what it can do and what front ends call it. The driver factory, the window and the command line all
// read this one table; nothing outside it and the drivers names a model or a family.
enum class Family { Zelta, Meridianix, Generic };

struct BoardFamily
{
    // What a family's boards can do; front ends offer and refuse operations by it.
    enum Capability : quint32 {
        FlashImage = 0x01,    // programs a firmware image file into its flash through its boot loader
        VerifyFlash = 0x02,   // reads its flash back for a word-by-word comparison
        Fpga = 0x04,          // takes an FPGA file
        SaveToFlash = 0x08,   // keeps its running configuration in flash ("Enable Standalone")
        AddressChange = 0x10, // takes a new IP address from one answered command
        Loopback = 0x20,      // loops its EtherCAT traffic back on request
        Restart = 0x40,       // reboots and switches into its boot loader on request
    };
    // Which settings its configuration tab edits.
    enum class Configuration { None, PinsAndOptions, NetworkAndGatewayMode };

    Family family;
    QString key;      // "zelta", "meridianix", "generic": for scripts and JSON
    QString typeName; // the caption of the board's configuration tab
    quint16 port;     // the command port its boards listen on, and answer from
    QStringList models;
    quint32 capabilities;
    Configuration configuration;

    bool can(Capability capability) const { return (capabilities & capability) != 0; }
};

namespace families {

// Every family, the ones with known models first; the last one takes any other model.
const QList<BoardFamily>& all();
const BoardFamily& of(Family family);
// The family whose driver handles `model` (e.g. "A410"): the generic one for a model no family names.
const BoardFamily& forModel(const QString& model);
inline const BoardFamily& forModel(const std::string& model)
{
    return forModel(QString::fromStdString(model));
}

} // namespace families

} // namespace krv
