// File helpers shared by the test programs and the benchmark.
#pragma once

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace testfiles {

inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Shares everything, so a file that another process holds open for writing and
// deleting (the installer's staging file) can still be read; empty when it cannot.
inline std::string ReadFileBytes(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char piece[65536];
    DWORD got = 0;
    while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
    CloseHandle(file);
    return bytes;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Removes a folder and everything below it, read-only, hidden and system files too.
inline void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            std::string full = path + "\\" + name;
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

// Runs a command of this machine's Unix shell and waits until it has ended; false
// when it could not start or did not end in time. Wine starts a Unix program from
// its Unix path on drive Z:, but hands back no handle to wait on: the shell leaves a
// marker file once the command has ended.
// The deadline is for the command's own end (its marker file): a long one costs
// nothing, and a Unix process started while other prefixes boot can take seconds.
inline bool RunUnix(const std::string& shellCommand, DWORD timeoutMs = 30000) {
    static int calls = 0;
    std::string marker =
        "/tmp/orvik-unix-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++calls);
    std::string markerDos = "Z:" + marker;
    for (char& c : markerDos)
        if (c == '/') c = '\\';
    DeleteFileA(markerDos.c_str());
    std::string command = "/bin/sh -c \"" + shellCommand + "; touch " + marker + "\"";
    STARTUPINFOA si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA("Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        fprintf(stderr, "/bin/sh could not be started (error %lu)\n", GetLastError());
        return false;
    }
    // For a Unix program Wine leaves whatever was on its stack in `pi` (seen: small
    // values that are handles of ours, such as a registry key COM keeps open), so
    // nothing in it is closed.
    DWORD start = GetTickCount();
    bool done = false;
    while (!(done = FileExists(markerDos)) && GetTickCount() - start <= timeoutMs) Sleep(10);
    DeleteFileA(markerDos.c_str());
    return done;
}

// The Unix path of a Windows path (Wine's own mapping); empty when there is none.
inline std::string UnixPath(const std::string& path) {
    using UnixNameFn = char*(CDECL*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH];
    if (!unixName || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return {};
    char* name = unixName(wide);
    if (!name) return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// A fresh folder C:\orvik-tests\GROUP\NAME, whatever stood there removed on the Unix
// side first, which never follows a link inside (cases plant links there).
inline std::string FreshFolder(const std::string& group, const std::string& name) {
    CreateDirectoryA("C:\\orvik-tests", nullptr);
    CreateDirectoryA(("C:\\orvik-tests\\" + group).c_str(), nullptr);
    std::string path = "C:\\orvik-tests\\" + group + "\\" + name;
    std::string unix = UnixPath(path);
    if (unix.empty() || !RunUnix("rm -rf '" + unix + "'")) return {};
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

// An ASCII text as UTF-16.
inline std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace testfiles
