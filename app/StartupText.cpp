/*
 * Scans the command line for a version or help option and returns the text to print, or an empty
 * string so that the program starts normally.
 */
#include "app/StartupText.h"

#include <cstring>
#include <initializer_list>

namespace krv {

namespace {

// Each spelling must match exactly, including case.
bool isOption(const char* argument, std::initializer_list<const char*> spellings)
{
    for (const char* spelling : spellings) {
        if (std::strcmp(argument, spelling) == 0)
            return true;
    }
    return false;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: krv-device-manager [--version | --help]\n"
        "Finds the maker's network boards on every adapter of this PC, gives them IP addresses, programs their\n"
        "flash and FPGA, edits their configuration and shows their debug logs.\n"
        "\n"
        "  --version   print the version and exit\n"
        "  --help      print this help and exit\n"
        "\n"
        "Qt's own options (-platform, -style, ...) are accepted. The boards from the command line, without a\n"
        "window: krvctl --help.\n");
}

} // namespace

QString startupText(int argc, const char* const argv[])
{
    // The elevated second instance is started as "--add-firewall-rule <path>": the path is no option.
    if (argc > 1 && std::strcmp(argv[1], "--add-firewall-rule") == 0)
        return {};
    for (int i = 1; i < argc; ++i) {
        // Arguments are checked in order and the first match wins: "--help -v" returns the help
        // text.
        if (isOption(argv[i], {"--version", "-v"}))
            return QStringLiteral("KRV Device Manager %1\n").arg(QStringLiteral(KRV_VERSION));
        if (isOption(argv[i], {"--help", "-h", "-?", "/?"}))
            return helpText();
    }
    // Unknown arguments, Qt's own included, are left for the application to read.
    return {};
}

} // namespace krv
