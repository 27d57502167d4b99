// Stands in for the web browser: appends the address it was given to urls.log
// beside itself, one line a request.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string log = path;
    log = log.substr(0, log.find_last_of('\\')) + "\\urls.log";
    std::string address = commandLine;
    if (address.size() >= 2 && address.front() == '"' && address.back() == '"')
        address = address.substr(1, address.size() - 2);
    if (FILE* f = fopen(log.c_str(), "ab")) {
        fprintf(f, "%s\n", address.c_str());
        fclose(f);
    }
    return 0;
}
