#include "cli/CommandLine.h"

#include "protocol/Ipv4.h"

#include <QHash>
#include <QSet>

namespace krv::cli {

namespace {

struct CommandSpec
{
    QString synopsis;
    QString description;
    QStringList options; // the options it takes, without dashes
};

const QStringList kTargetOptions{QStringLiteral("board"), QStringLiteral("all"), QStringLiteral("model"),
                                 QStringLiteral("mode")};

const QHash<QString, CommandSpec>& commands()
{
    static const QHash<QString, CommandSpec> table{
        {QStringLiteral("scan"),
         {QStringLiteral("scan [--json] [--adapter IP]"),
          QStringLiteral("Finds the boards on every adapter (ZELTA port, then the gateway port) and lists them."),
          {QStringLiteral("json"), QStringLiteral("adapter")}}},
        {QStringLiteral("info"),
         {QStringLiteral("info BOARD [--json]"),
          QStringLiteral("Checks that the board answers and reads its configuration."),
          {QStringLiteral("json"), QStringLiteral("board")}}},
        {QStringLiteral("flash"),
         {QStringLiteral("flash IMAGE TARGETS [--yes] [--reboot] [--jobs N] [--json]"),
          QStringLiteral("Loads and checks the firmware image once, then programs every target at once."),
          QStringList{QStringLiteral("yes"), QStringLiteral("reboot"), QStringLiteral("jobs"), QStringLiteral("json")} +
              kTargetOptions}},
        {QStringLiteral("verify"),
         {QStringLiteral("verify IMAGE BOARD [--yes] [--json]"),
          QStringLiteral("Compares a gateway's flash with the image word by word (--yes: go on past a "
                         "difference)."),
          {QStringLiteral("yes"), QStringLiteral("json"), QStringLiteral("board")}}},
        {QStringLiteral("fpga"),
         {QStringLiteral("fpga FILE TARGETS [--slow] [--yes] [--jobs N] [--json]"),
          QStringLiteral("Programs the FPGA with the target code the desktop program would choose."),
          QStringList{QStringLiteral("slow"), QStringLiteral("yes"), QStringLiteral("jobs"), QStringLiteral("json")} +
              kTargetOptions}},
        {QStringLiteral("reboot"),
         {QStringLiteral("reboot TARGETS [--jobs N] [--json]"), QStringLiteral("Restarts the boards into their firmware."),
          QStringList{QStringLiteral("jobs"), QStringLiteral("json")} + kTargetOptions}},
        {QStringLiteral("loader"),
         {QStringLiteral("loader TARGETS [--yes] [--jobs N] [--json]"),
          QStringLiteral("Switches the boards into their boot loader."),
          QStringList{QStringLiteral("yes"), QStringLiteral("jobs"), QStringLiteral("json")} + kTargetOptions}},
        {QStringLiteral("standalone"),
         {QStringLiteral("standalone TARGETS [--jobs N] [--json]"),
          QStringLiteral("Saves the ZELTA boards' configuration to their flash."),
          QStringList{QStringLiteral("jobs"), QStringLiteral("json")} + kTargetOptions}},
        {QStringLiteral("set-ip"),
         {QStringLiteral("set-ip BOARD NEWIP [--yes] [--json] | set-ip --all NEWIP [--yes]"),
          QStringLiteral("Gives one board, or every board on every network, a new address."),
          {QStringLiteral("yes"), QStringLiteral("json"), QStringLiteral("board"), QStringLiteral("all")}}},
        {QStringLiteral("auto-ip"),
         {QStringLiteral("auto-ip [--yes]"),
          QStringLiteral("Gives the ZELTA boards on each adapter's network the address a.b.c.95 of that network."),
          {QStringLiteral("yes")}}},
        {QStringLiteral("config"),
         {QStringLiteral("config BOARD [KEY=VALUE ...] [--json]"),
          QStringLiteral("Reads the configuration, or writes the given keys and saves them on the board."),
          {QStringLiteral("json"), QStringLiteral("board")}}},
        {QStringLiteral("log"),
         {QStringLiteral("log BOARD [--seconds N]"),
          QStringLiteral("Prints the board's debug log with UTC stamps until Ctrl-C or N seconds."),
          {QStringLiteral("seconds"), QStringLiteral("board")}}},
    };
    return table;
}

const QSet<QString> kValueOptions{QStringLiteral("board"),  QStringLiteral("model"), QStringLiteral("mode"),
                                  QStringLiteral("adapter"), QStringLiteral("jobs"), QStringLiteral("seconds")};
const QSet<QString> kCommonOptions{QStringLiteral("help"), QStringLiteral("interactive")};

std::optional<int> positiveNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

QString applyValue(Options& options, const QString& name, const QString& value)
{
    if (name == u"board") {
        const std::optional<QString> address = typedAddress(value);
        if (!address)
            return QStringLiteral("--board %1: not an address (four numbers 0 to 255, as 192.168.1.20)").arg(value);
        options.boards.append(*address);
    } else if (name == u"adapter") {
        const std::optional<QString> address = typedAddress(value);
        if (!address)
            return QStringLiteral("--adapter %1: not an address (four numbers 0 to 255)").arg(value);
        options.adapter = *address;
    } else if (name == u"model") {
        bool hex = false;
        value.toUInt(&hex, 16);
        if (value.size() != 4 || !hex)
            return QStringLiteral("--model %1: a model is four hex digits, as A410").arg(value);
        options.model = value.toUpper();
    } else if (name == u"mode") {
        const QString mode = value.toUpper();
        if (mode != u"FW" && mode != u"BL")
            return QStringLiteral("--mode %1: FW or BL").arg(value);
        options.mode = mode;
    } else if (name == u"jobs") {
        const std::optional<int> jobs = positiveNumber(value);
        if (!jobs)
            return QStringLiteral("--jobs %1: a whole number from 1").arg(value);
        options.jobs = *jobs;
    } else if (name == u"seconds") {
        const std::optional<int> seconds = positiveNumber(value);
        if (!seconds)
            return QStringLiteral("--seconds %1: a whole number from 1").arg(value);
        options.seconds = *seconds;
    }
    return QString();
}

void applyFlag(Options& options, const QString& name)
{
    bool Options::*const flags[] = {&Options::all,  &Options::json,  &Options::yes,         &Options::reboot,
                                    &Options::slow, &Options::help,  &Options::interactive, &Options::version};
    const char* const names[] = {"all", "json", "yes", "reboot", "slow", "help", "interactive", "version"};
    for (size_t i = 0; i < std::size(names); ++i) {
        if (name == QLatin1String(names[i]))
            options.*flags[i] = true;
    }
}

// The positional arguments each command needs, at least and at most (-1: any number).
QString checkPositional(const Options& options)
{
    const QString& command = options.command;
    const qsizetype count = options.positional.size();
    const bool boardGiven = !options.boards.isEmpty();
    auto need = [&](qsizetype least, qsizetype most, const QString& what) -> QString {
        if (count < least || (most >= 0 && count > most))
            return QStringLiteral("%1: %2").arg(command, what);
        return QString();
    };
    if (command == u"scan" || command == u"auto-ip" || command == u"reboot" || command == u"loader" ||
        command == u"standalone") {
        return command == u"scan" || command == u"auto-ip" ? need(0, 0, QStringLiteral("takes no arguments"))
                                                           : QString();
    }
    if (command == u"info" || command == u"log")
        return need(boardGiven ? 0 : 1, boardGiven ? 0 : 1, QStringLiteral("give one BOARD"));
    if (command == u"config")
        return need(boardGiven ? 0 : 1, -1, QStringLiteral("give one BOARD, then KEY=VALUE pairs"));
    if (command == u"verify")
        return need(boardGiven ? 1 : 2, boardGiven ? 1 : 2, QStringLiteral("give IMAGE and one BOARD"));
    if (command == u"flash" || command == u"fpga")
        return need(1, -1, QStringLiteral("give the %1 file first, then the targets")
                               .arg(command == u"flash" ? QStringLiteral("IMAGE") : QStringLiteral("FPGA")));
    if (command == u"set-ip") {
        if (options.all)
            return need(1, 1, QStringLiteral("--all takes one NEWIP"));
        return need(boardGiven ? 1 : 2, boardGiven ? 1 : 2, QStringLiteral("give BOARD and NEWIP"));
    }
    return QString();
}

} // namespace

std::optional<QString> typedAddress(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const std::optional<quint32> address = ipv4::parseTyped(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!address || text.size() != bytes.size() || QString::fromLatin1(bytes) != text)
        return std::nullopt;
    return QString::fromStdString(ipv4::format(*address));
}

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    ParsedCommandLine parsed;
    Options& options = parsed.options;
    qsizetype i = 0;
    // Before the command: --version and --help only.
    for (; i < arguments.size() && arguments.at(i).startsWith(u'-'); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"--version")
            options.version = true;
        else if (argument == u"--help" || argument == u"-h")
            options.help = true;
        else if (argument != u"--interactive") {
            parsed.error = QStringLiteral("unknown option %1 before the command").arg(argument);
            return parsed;
        } else {
            options.interactive = true;
        }
    }
    if (i >= arguments.size()) {
        if (!options.version && !options.help)
            parsed.error = QStringLiteral("no command given");
        return parsed;
    }
    options.command = arguments.at(i++);
    const auto entry = commands().constFind(options.command);
    if (entry == commands().cend()) {
        parsed.error = QStringLiteral("unknown command \"%1\"").arg(options.command);
        return parsed;
    }

    bool optionsEnded = false;
    for (; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(QStringLiteral("--")) || argument == u"--") {
            if (argument == u"--" && !optionsEnded)
                optionsEnded = true;
            else
                options.positional.append(argument);
            continue;
        }
        QString name = argument.mid(2);
        std::optional<QString> inlineValue;
        if (const qsizetype equals = name.indexOf(u'='); equals >= 0) {
            inlineValue = name.mid(equals + 1);
            name.truncate(equals);
        }
        if (!entry->options.contains(name) && !kCommonOptions.contains(name)) {
            parsed.error = QStringLiteral("%1 takes no option --%2").arg(options.command, name);
            return parsed;
        }
        if (kValueOptions.contains(name)) {
            if (!inlineValue) {
                if (i + 1 >= arguments.size()) {
                    parsed.error = QStringLiteral("--%1 needs a value").arg(name);
                    return parsed;
                }
                inlineValue = arguments.at(++i);
            }
            parsed.error = applyValue(options, name, *inlineValue);
            if (!parsed.error.isEmpty())
                return parsed;
        } else {
            if (inlineValue) {
                parsed.error = QStringLiteral("--%1 takes no value").arg(name);
                return parsed;
            }
            applyFlag(options, name);
        }
    }
    if (options.help)
        return parsed;
    parsed.error = checkPositional(options);
    if (parsed.error.isEmpty() && options.all && !options.boards.isEmpty())
        parsed.error = QStringLiteral("give either --board or --all, not both");
    return parsed;
}

QString helpText(const QString& command)
{
    const auto entry = commands().constFind(command);
    if (entry != commands().cend()) {
        QString text = QStringLiteral("usage: krvctl %1\n\n%2\n").arg(entry->synopsis, entry->description);
        if (entry->options.contains(QStringLiteral("all")) && entry->options.contains(QStringLiteral("model")))
            text += QStringLiteral("\nTARGETS: one or more BOARD addresses or --board IP, or --all (every board a scan "
                                   "finds that the command applies to),\noptionally narrowed with --model XXXX and "
                                   "--mode FW|BL. --jobs N: at most N boards at once.\n");
        text += QStringLiteral("\nQuestions are answered yes only with --yes (the reboot offer after programming only "
                               "with --reboot);\n--interactive asks on the terminal instead.\n");
        return text;
    }
    QString text = QStringLiteral("usage: krvctl COMMAND [ARGUMENTS] [OPTIONS]\n       krvctl --version\n\n"
                                  "Finds, programs and configures KRV boards over UDP.\n\nCommands:\n");
    const QStringList order{QStringLiteral("scan"),       QStringLiteral("info"),   QStringLiteral("flash"),
                            QStringLiteral("verify"),     QStringLiteral("fpga"),   QStringLiteral("reboot"),
                            QStringLiteral("loader"),     QStringLiteral("standalone"), QStringLiteral("set-ip"),
                            QStringLiteral("auto-ip"),    QStringLiteral("config"), QStringLiteral("log")};
    for (const QString& name : order)
        text += QStringLiteral("  krvctl %1\n").arg(commands().value(name).synopsis);
    text += QStringLiteral("\nkrvctl COMMAND --help tells more. Exit status: 0 every target succeeded (or was sent the\n"
                           "command unconfirmed), 1 one failed or a question was declined, 2 usage error, unusable\n"
                           "file or no matching board, 130 interrupted. --json reports each board's outcome.\n");
    return text;
}

} // namespace krv::cli
