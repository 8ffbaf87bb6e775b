/*
 * Turns the program's arguments into Options and writes its help. The commands() table holds each
 * command's synopsis, description and accepted options. parseCommandLine takes only --version,
 * --help, -h and --interactive before the command, then checks every later option against that
 * table and the common options. It routes options that take a value through applyValue, the rest
 * through applyFlag, and ends with the per-command counts of checkPositional. Parsing stops at the
 * first problem, which comes back as text in ParsedCommandLine.error; an empty error means the
 * options can be used.
 */
#include "cli/CommandLine.h"

#include "protocol/Ipv4.h"

#include <QHash>
#include <QSet>

namespace krv::cli {

namespace {

// One command's row: the usage line, the longer help text, and the option names it accepts.
struct CommandSpec
{
    QString synopsis;
    QString description;
    QStringList options; // the options it takes, without dashes
};

// Builds a QStringList from C string literals, read as Latin-1.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result.append(QLatin1String(name));
    return result;
}

// What every command that works on many boards takes: the targets, the scan's rounds, a dry run, the jobs.
const QStringList kTargetOptions =
    names({"board", "all", "model", "mode", "rounds", "dry-run", "jobs", "yes", "json"});

const QHash<QString, CommandSpec>& commands()
{
    // A function-local static, built on the first call, so the table exists before any use.
    static const QHash<QString, CommandSpec> table{
        {QStringLiteral("scan"),
         {QStringLiteral("scan [--adapter IP] [--rounds N] [--json]"),
          QStringLiteral("Finds the boards on every adapter (ZELTA port, then the gateway port) and lists them.\n"
                         "--rounds N repeats the broadcast N times and merges the answers (default 1).\n"
                         "A board marked \"other\" in the SUBNET column answered through an adapter whose network\n"
                         "it is not on: it cannot be reached directly (see set-ip --adapter)."),
          names({"json", "adapter", "rounds"})}},
        {QStringLiteral("info"),
         {QStringLiteral("info BOARD [--json]"),
          QStringLiteral("Checks that the board answers and reads its configuration."),
          names({"json", "board"})}},
        {QStringLiteral("flash"),
         {QStringLiteral("flash IMAGE TARGETS [--switch] [--if-different] [--reboot] [--yes] [--dry-run] [--jobs N] "
                         "[--json]"),
          QStringLiteral("Loads and checks the firmware image once, then programs every target at once.\n"
                         "Only a board in its boot loader takes an image: --switch first switches boards that run\n"
                         "their firmware (as krvctl loader does); without it they are refused, untouched.\n"
                         "--if-different leaves alone every board that already runs the image's version and model\n"
                         "(outcome \"unchanged\"), so a second run over the same fleet programs nothing.\n"
                         "--reboot restarts each board into its new firmware."),
          names({"switch", "if-different", "reboot"}) + kTargetOptions}},
        {QStringLiteral("verify"),
         {QStringLiteral("verify IMAGE BOARD [--yes] [--json]"),
          QStringLiteral("Compares a gateway's flash with the image word by word (--yes: go on past a "
                         "difference)."),
          names({"yes", "json", "board"})}},
        {QStringLiteral("fpga"),
         {QStringLiteral("fpga FILE TARGETS [--slow] [--switch] [--yes] [--dry-run] [--jobs N] [--json]"),
          QStringLiteral("Programs the FPGA with the target code the desktop program would choose.\n"
                         "Only a board in its boot loader takes an FPGA file: --switch as for flash."),
          names({"slow", "switch"}) + kTargetOptions}},
        {QStringLiteral("reboot"),
         {QStringLiteral("reboot TARGETS [--yes] [--dry-run] [--jobs N] [--json]"),
          QStringLiteral("Restarts the boards into their firmware."), kTargetOptions}},
        {QStringLiteral("loader"),
         {QStringLiteral("loader TARGETS [--yes] [--dry-run] [--jobs N] [--json]"),
          QStringLiteral("Switches the boards into their boot loader."), kTargetOptions}},
        {QStringLiteral("standalone"),
         {QStringLiteral("standalone TARGETS [--yes] [--dry-run] [--jobs N] [--json]"),
          QStringLiteral("Saves the ZELTA boards' configuration to their flash."), kTargetOptions}},
        {QStringLiteral("set-ip"),
         {QStringLiteral("set-ip BOARD NEWIP [--yes] [--dry-run] [--json] | set-ip --adapter IP NEWIP [--yes] [--dry-run] "
                         "[--json] | set-ip --all NEWIP [--yes] [--dry-run]"),
          QStringLiteral("Gives one board a new address. --adapter IP sends it by broadcast through that adapter\n"
                         "only, for a board outside the adapter's network, and only when exactly one board answered\n"
                         "the scan there (every board that hears the broadcast takes the address); a new scan then\n"
                         "checks it. --all broadcasts it to every board on every network."),
          names({"yes", "json", "board", "all", "adapter", "dry-run", "rounds"})}},
        {QStringLiteral("auto-ip"),
         {QStringLiteral("auto-ip [--yes] [--dry-run]"),
          QStringLiteral("Gives the ZELTA boards on each adapter's network the address a.b.c.95 of that network."),
          names({"yes", "dry-run"})}},
        {QStringLiteral("config"),
         {QStringLiteral("config BOARD [KEY=VALUE ...] [--dry-run] [--json]"),
          QStringLiteral("Reads the configuration, or writes the given keys, reads them back and saves them on the\n"
                         "board. Keys: IN_EStop1, IN_EStop2, IN_KeyLock, OUT_AuxCPULED, OUT_AuxErrorLED (a pin 0 to\n"
                         "63, L for active low, or -1) and the board's options (on or off) on a ZELTA board; mask,\n"
                         "gateway (addresses) and \"Gateway Mode\" (on or off) on a gateway. --dry-run reads the\n"
                         "configuration and lists the settings that would change, writing nothing."),
          names({"json", "board", "dry-run"})}},
        {QStringLiteral("log"),
         {QStringLiteral("log BOARD [--seconds N] | log --all --output DIR [--seconds N] [--rounds N]"),
          QStringLiteral("Prints the board's debug log with UTC stamps until Ctrl-C or N seconds. With --all,\n"
                         "writes every board's log to DIR/<ip>.log instead, and goes on when a board disappears."),
          names({"seconds", "board", "all", "output", "rounds"})}},
    };
    return table;
}

// These take a value, either as --name=value or as the next argument; every other option is a
// flag.
const QSet<QString> kValueOptions{QStringLiteral("board"), QStringLiteral("model"),   QStringLiteral("mode"),
                                  QStringLiteral("adapter"), QStringLiteral("jobs"),  QStringLiteral("seconds"),
                                  QStringLiteral("rounds"),  QStringLiteral("output")};
// Accepted after any command even though no command's table lists them.
const QSet<QString> kCommonOptions{QStringLiteral("help"), QStringLiteral("interactive")};

// Upper bound for --rounds.
constexpr int kMostRounds = 10;

// "7" gives 7; "0", "-3" and "abc" give nothing.
std::optional<int> positiveNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

// Returns an empty string when the value is taken, and the reason otherwise. --board can be
// repeated and each address is appended; every other option keeps its last value.
QString applyValue(Options& options, const QString& name, const QString& value)
{
    if (name == u"board") {
        // Stored in the form typedAddress returns, which is what findOneBoard and selectTargets
        // compare with.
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
        // toUInt is used only to test that the text is hex: "a410" is taken and stored as "A410",
        // "A41" fails on length, and "G410" fails as hex.
        value.toUInt(&hex, 16);
        if (value.size() != 4 || !hex)
            return QStringLiteral("--model %1: a model is four hex digits, as A410").arg(value);
        options.model = value.toUpper();
    } else if (name == u"mode") {
        // "fw" and "bl" are accepted and stored in upper case.
        const QString mode = value.toUpper();
        if (mode != u"FW" && mode != u"BL")
            return QStringLiteral("--mode %1: FW or BL").arg(value);
        options.mode = mode;
    } else if (name == u"jobs") {
        const std::optional<int> jobs = positiveNumber(value);
        if (!jobs)
            return QStringLiteral("--jobs %1: a whole number from 1").arg(value);
        options.jobs = *jobs;
    } else if (name == u"rounds") {
        const std::optional<int> rounds = positiveNumber(value);
        if (!rounds || *rounds > kMostRounds)
            return QStringLiteral("--rounds %1: a whole number from 1 to %2").arg(value).arg(kMostRounds);
        options.rounds = *rounds;
    } else if (name == u"output") {
        if (value.isEmpty())
            return QStringLiteral("--output needs a folder");
        options.outputDir = value;
    } else if (name == u"seconds") {
        // A positive number of seconds, which waitForTheEnd multiplies by 1000.
        const std::optional<int> seconds = positiveNumber(value);
        if (!seconds)
            return QStringLiteral("--seconds %1: a whole number from 1").arg(value);
        options.seconds = *seconds;
    }
    return QString();
}

void applyFlag(Options& options, const QString& name)
{
    // Two parallel arrays: the member pointer at index i is set when the name at index i matches.
    bool Options::*const flags[] = {&Options::all,         &Options::json,    &Options::yes,
                                    &Options::reboot,      &Options::slow,    &Options::help,
                                    &Options::interactive, &Options::version, &Options::dryRun,
                                    &Options::switchFirst, &Options::ifDifferent};
    const char* const flagNames[] = {"all",  "json",        "yes",     "reboot",  "slow",        "help",
                                     "interactive", "version", "dry-run", "switch", "if-different"};
    // Keeps the two arrays the same length, so an index into one is always valid in the other.
    static_assert(std::size(flags) == std::size(flagNames));
    for (size_t i = 0; i < std::size(flagNames); ++i) {
        if (name == QLatin1String(flagNames[i]))
            options.*flags[i] = true;
    }
}

// The positional arguments each command needs, at least and at most (-1: any number).
QString checkPositional(const Options& options)
{
    const QString& command = options.command;
    const qsizetype count = options.positional.size();
    const bool boardGiven = !options.boards.isEmpty();
    // most of -1 means no upper bound: need(1, -1) accepts one argument or more, and need(1, 1)
    // refuses two.
    auto need = [&](qsizetype least, qsizetype most, const QString& what) -> QString {
        if (count < least || (most >= 0 && count > most))
            return QStringLiteral("%1: %2").arg(command, what);
        return QString();
    };
    if (command == u"scan" || command == u"auto-ip" || command == u"reboot" || command == u"loader" ||
        command == u"standalone") {
        // reboot, loader and standalone take any number of positional targets, so no count is
        // checked for them.
        return command == u"scan" || command == u"auto-ip" ? need(0, 0, QStringLiteral("takes no arguments"))
                                                           : QString();
    }
    // log --all writes one file per board, so it needs --output and takes no BOARD.
    if (command == u"log" && options.all) {
        if (options.outputDir.isEmpty())
            return QStringLiteral("log: --all writes one file per board: give --output DIR");
        return need(0, 0, QStringLiteral("--all takes no BOARD"));
    }
    // --output on a single-board log is refused, not ignored.
    if (command == u"log" && !options.outputDir.isEmpty())
        return QStringLiteral("log: --output goes with --all");
    if (command == u"info" || command == u"log")
        return need(boardGiven ? 0 : 1, boardGiven ? 0 : 1, QStringLiteral("give one BOARD"));
    // config needs the board, then any number of assignments.
    if (command == u"config")
        return need(boardGiven ? 0 : 1, -1, QStringLiteral("give one BOARD, then KEY=VALUE pairs"));
    // verify needs the image plus exactly one board, given either way.
    if (command == u"verify")
        return need(boardGiven ? 1 : 2, boardGiven ? 1 : 2, QStringLiteral("give IMAGE and one BOARD"));
    // The first positional argument is the file; the targets may come after it or through --board
    // or --all.
    if (command == u"flash" || command == u"fpga")
        return need(1, -1, QStringLiteral("give the %1 file first, then the targets")
                               .arg(command == u"flash" ? QStringLiteral("IMAGE") : QStringLiteral("FPGA")));
    if (command == u"set-ip") {
        // --all and --adapter are two different ways of broadcasting the new address, so only one
        // is allowed.
        if (options.all && !options.adapter.isEmpty())
            return QStringLiteral("set-ip: give either --all or --adapter, not both");
        if (options.all || !options.adapter.isEmpty())
            return need(1, 1, options.all ? QStringLiteral("--all takes one NEWIP") : QStringLiteral("--adapter takes one NEWIP"));
        // Without either option, set-ip needs the board (unless --board gave it) and the new
        // address.
        return need(boardGiven ? 1 : 2, boardGiven ? 1 : 2, QStringLiteral("give BOARD and NEWIP"));
    }
    return QString();
}

} // namespace

std::optional<QString> typedAddress(const QString& text)
{
    // toLatin1 turns characters outside Latin-1 into other bytes, so the round-trip test below
    // refuses such text.
    const QByteArray bytes = text.toLatin1();
    const std::optional<quint32> address = ipv4::parseTyped(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!address || text.size() != bytes.size() || QString::fromLatin1(bytes) != text)
        return std::nullopt;
    // Returned in the form ipv4::format writes, so each later comparison sees one spelling of an
    // address.
    return QString::fromStdString(ipv4::format(*address));
}

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    ParsedCommandLine parsed;
    Options& options = parsed.options;
    // i is shared by both loops: the second one continues just after the command name.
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
    // With no command, the parse succeeds only when --version or --help was asked for.
    if (i >= arguments.size()) {
        if (!options.version && !options.help)
            parsed.error = QStringLiteral("no command given");
        return parsed;
    }
    options.command = arguments.at(i++);
    // Every option after the command is judged against this entry's list.
    const auto entry = commands().constFind(options.command);
    if (entry == commands().cend()) {
        parsed.error = QStringLiteral("unknown command \"%1\"").arg(options.command);
        return parsed;
    }

    // After a bare "--", every later argument is positional, even one that starts with a dash.
    bool optionsEnded = false;
    for (; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!optionsEnded && (argument == u"-h" || argument == u"-?")) {
            options.help = true;
            continue;
        }
        // Single-dash options other than -h and -? are refused; "-" alone has size 1 and is kept
        // as a positional argument.
        if (!optionsEnded && argument.size() > 1 && argument.startsWith(u'-') && !argument.startsWith(u"--")) {
            parsed.error = QStringLiteral("%1: unknown option %2 (options are spelt out, as --help)")
                               .arg(options.command, argument);
            return parsed;
        }
        if (optionsEnded || !argument.startsWith(QStringLiteral("--")) || argument == u"--") {
            // Only the first "--" ends the options; a second one is kept as a positional argument.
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
        // An option is accepted when the command's row lists it or when it is common.
        if (!entry->options.contains(name) && !kCommonOptions.contains(name)) {
            parsed.error = QStringLiteral("%1 takes no option --%2").arg(options.command, name);
            return parsed;
        }
        if (kValueOptions.contains(name)) {
            // Without an inline value the next argument is the value, as in "--jobs 4"; at the end
            // of the list it is an error.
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
            // A flag refuses an inline value, so "--json=1" is an error.
            if (inlineValue) {
                parsed.error = QStringLiteral("--%1 takes no value").arg(name);
                return parsed;
            }
            applyFlag(options, name);
        }
    }
    // With help asked for, the positional checks are skipped, so "flash --help" with no file still
    // parses.
    if (options.help)
        return parsed;
    parsed.error = checkPositional(options);
    // Targets come either from --board or from --all, so the two together are refused.
    if (parsed.error.isEmpty() && options.all && !options.boards.isEmpty())
        parsed.error = QStringLiteral("give either --board or --all, not both");
    return parsed;
}

QStringList commandNames()
{
    // A fixed order for the general help, since a QHash keeps no order.
    return names({"scan", "info", "flash", "verify", "fpga", "reboot", "loader", "standalone", "set-ip", "auto-ip",
                  "config", "log"});
}

QStringList commandOptions(const QString& command)
{
    // An unknown command gives an empty list through QHash::value's default CommandSpec.
    return commands().value(command).options;
}

namespace {

QString exitStatusText()
{
    // Appended to every help text, the general one and each command's own.
    return QStringLiteral("Exit status:\n"
                          "  0    every target succeeded (or there was nothing to do)\n"
                          "  1    at least one board failed, or a question was declined\n"
                          "  2    usage error, unusable file, or no matching board: nothing but the scan was sent\n"
                          "  130  interrupted by SIGINT (Ctrl-C)\n"
                          "  143  interrupted by SIGTERM\n"
                          "An interruption stops each board at its next block and reports the state it is left in;\n"
                          "a second one ends krvctl at once.\n");
}

} // namespace

QString helpText(const QString& command)
{
    const auto entry = commands().constFind(command);
    if (entry != commands().cend()) {
        QString text = QStringLiteral("usage: krvctl %1\n\n%2\n").arg(entry->synopsis, entry->description);
        // Only the commands that take both --all and --model get the TARGETS section; these are
        // the rows built with kTargetOptions.
        if (entry->options.contains(QStringLiteral("all")) && entry->options.contains(QStringLiteral("model")))
            text += QStringLiteral(
                "\nTARGETS: one or more BOARD addresses or --board IP, or --all (every board a scan finds that the\n"
                "command applies to), optionally narrowed with --model XXXX and --mode FW|BL. Several boards or\n"
                "--all need --yes (or --interactive): without it nothing is sent and krvctl names the boards it\n"
                "would touch. --dry-run lists the targets and what would be sent to each, and sends nothing but\n"
                "the scan. --jobs N: at most N boards at once. --rounds N: scan broadcasts (default 2 with --all).\n");
        text += QStringLiteral("\nQuestions are answered yes only with --yes (the reboot offer after programming only "
                               "with --reboot);\n--interactive asks on the terminal instead. Results go to standard "
                               "output (--json: one\nobject per line); messages and progress to standard error.\n\n");
        return text + exitStatusText();
    }
    // Without a known command the general usage is given, with one synopsis line per command in
    // commandNames' order.
    QString text = QStringLiteral("usage: krvctl COMMAND [ARGUMENTS] [OPTIONS]\n       krvctl --version\n\n"
                                  "Finds, programs and configures KRV boards over UDP.\n\nCommands:\n");
    for (const QString& name : commandNames())
        text += QStringLiteral("  krvctl %1\n").arg(commands().value(name).synopsis);
    text += QStringLiteral("\nkrvctl COMMAND --help (or -h) tells more. --json reports each board's outcome.\n\n");
    return text + exitStatusText();
}

} // namespace krv::cli
