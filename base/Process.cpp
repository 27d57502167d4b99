#include "base/Process.h"

namespace {

std::string& Stored() {
    static std::string directory;
    return directory;
}

}  // namespace

const std::string& ProgramDirectory() {
    return Stored();
}
void SetProgramDirectory(std::string directory) {
    Stored() = std::move(directory);
}
