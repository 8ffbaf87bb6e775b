#pragma once

#include <QString>

// What `krv-device-manager --version` and `--help` print. They answer before any QApplication exists, so
// they need no display and open no program window. One implementation per platform (StartupText_posix.cpp,
// StartupText_win.cpp), chosen by the build.
namespace krv {

// The answer to --version or --help in `arguments` (the program's own name first), or an empty text when the
// command line asks for neither. The elevated firewall mode's path is never read as an option.
QString startupText(int argc, const char* const argv[]);

// Shows `text` to whoever started the program: on its standard output when it has one (a console, a pipe, a
// file). Windows starts a GUI program without one: there the text goes to the console of the program that
// started it (a command prompt), or, started from Explorer or a shortcut with no console at all, into a box.
void showStartupText(const QString& text);

} // namespace krv
