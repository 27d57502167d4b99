// What the process knows of itself: its program directory (the folder that holds
// the running executable, without a trailing backslash; "C:" at a drive root), set
// once at start-up.
#pragma once

#include <string>

const std::string& ProgramDirectory();
void SetProgramDirectory(std::string directory);
