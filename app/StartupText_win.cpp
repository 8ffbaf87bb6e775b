#include "app/StartupText.h"

#include <windows.h>
#include <string>

namespace krv {

namespace {

// A handle the starting program passed on (a redirection to a file or a pipe). A GUI program started from a
// console window without one gets none.
bool usableHandle(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

QString withCrLf(QString text)
{
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

} // namespace

void showStartupText(const QString& text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (usableHandle(output)) {
        // Scripts that read it get UTF-8, as krvctl writes.
        const QByteArray bytes = withCrLf(text).toUtf8();
        DWORD written = 0;
        WriteFile(output, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
        return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // The command prompt does not wait for a GUI program and has shown its prompt already: start on a new
        // line below it.
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            const std::wstring wide = QString(QStringLiteral("\r\n") + withCrLf(text)).toStdWString();
            DWORD written = 0;
            WriteConsoleW(console, wide.c_str(), DWORD(wide.size()), &written, nullptr);
            CloseHandle(console);
        }
        FreeConsole();
        return;
    }
    const std::wstring wide = text.trimmed().toStdWString();
    MessageBoxW(nullptr, wide.c_str(), L"KRV Device Manager", MB_OK | MB_ICONINFORMATION);
}

} // namespace krv
