// netsh.exe for the tests on Windows: the counterpart of the shell script in FakeNetsh_posix.cpp. It records
// its arguments in the folder named by KRV_FAKE_NETSH_STATE and answers as the files there ask. No Qt, and
// linked statically, so that a copy runs from any folder.

#include <windows.h>
#include <shellapi.h>
#include <string>

namespace {

std::wstring stateFolder()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"KRV_FAKE_NETSH_STATE", buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::string readFile(const std::wstring& path)
{
    std::string content;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return content;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        content.append(chunk, read);
    CloseHandle(file);
    return content;
}

bool writeFile(const std::wstring& path, const std::string& content)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr) && written == DWORD(content.size());
    CloseHandle(file);
    return ok;
}

void print(const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

std::string utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size > 0 ? size : 1), '\0'); // with the closing NUL, which ends each argument
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

int countCalls(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        if (entry.cFileName[0] != L'.')
            ++count;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return count;
}

} // namespace

int main()
{
    const std::wstring state = stateFolder();
    if (state.empty()) {
        print("fake netsh: KRV_FAKE_NETSH_STATE is not set\r\n");
        return 2;
    }
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return 2;
    std::string recorded;
    for (int i = 1; i < count; ++i)
        recorded += utf8(words[i]);
    const std::wstring verb = count > 3 ? words[3] : L"";
    LocalFree(words);

    // Written under a hidden name first, so that a reader never sees half a call.
    const std::wstring calls = state + L"\\calls";
    const std::wstring number = std::to_wstring(countCalls(calls) + 1);
    if (!writeFile(calls + L"\\.new", recorded) ||
        !MoveFileExW((calls + L"\\.new").c_str(), (calls + L"\\" + number).c_str(), MOVEFILE_REPLACE_EXISTING))
        return 2;

    if (verb == L"show")
        print(readFile(state + L"\\listing"));
    const std::string reply = readFile(state + L"\\reply-" + verb);
    if (reply == "fail") {
        print("The requested operation requires elevation (Run as administrator).\r\n");
        return 1;
    }
    if (reply == "crash")
        TerminateProcess(GetCurrentProcess(), 0xC0000005); // what an access violation leaves as exit code
    if (reply == "hang") {
        writeFile(state + L"\\hung.pid", std::to_string(GetCurrentProcessId()));
        Sleep(600000);
    }
    print("Ok.\r\n");
    return 0;
}
