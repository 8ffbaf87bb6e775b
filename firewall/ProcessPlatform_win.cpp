#include "firewall/ProcessPlatform.h"

#include <QProcess>

#include <windows.h>
#include <shellapi.h>
#include <string>

namespace krv::platform {

bool hasProgramFirewallRules()
{
    return true;
}

std::optional<QStringList> processArguments()
{
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return std::nullopt;
    QStringList arguments;
    arguments.reserve(count);
    for (int i = 0; i < count; ++i)
        arguments.append(QString::fromWCharArray(words[i]));
    LocalFree(words);
    return arguments;
}

QString executablePath()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A full buffer means the path was cut off; a cut-off path names another file, so report none.
    if (length == 0 || length >= MAX_PATH)
        return {};
    return QString::fromWCharArray(buffer, int(length));
}

ElevationResult startElevated(const QString& program, const QString& parameters)
{
    const std::wstring file = program.toStdWString();
    const std::wstring arguments = parameters.toStdWString();

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_HIDE;
    if (ShellExecuteExW(&info)) {
        // The elevated instance finishes on its own; its handle is only closed, never waited on.
        if (info.hProcess)
            CloseHandle(info.hProcess);
        return ElevationResult::Started;
    }
    return GetLastError() == ERROR_CANCELLED ? ElevationResult::Refused : ElevationResult::Failed;
}

void suppressConsoleWindow(QProcess& process)
{
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
}

} // namespace krv::platform
