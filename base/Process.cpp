#include "base/Process.h"

#include "base/Text.h"

namespace {

struct Stored {
    std::wstring wide;
    std::string gbk;
};
Stored& Directory() {
    static Stored directory;
    return directory;
}

}  // namespace

const std::wstring& ProgramDirectoryWide() {
    return Directory().wide;
}
const std::string& ProgramDirectory() {
    return Directory().gbk;
}
void SetProgramDirectory(std::wstring directory) {
    Stored& stored = Directory();
    Text gbk = std::move(GbkFromWide(directory).text);
    stored.gbk = TextOrEmpty(gbk.get());
    stored.wide = std::move(directory);
}
