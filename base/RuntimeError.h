// The one orderly stop with a message: the runtime error box ("运行时出错!"), then exit
// code -1. A leaf of the program: every layer may report one; the runtime above
// hands in what must happen around the box (events suspended, its clean-up).
#pragma once

#include <cstdint>
#include <string>

// Uses no heap, so a refused allocation is told through it too.
[[noreturn]] void ReportRuntimeError(const char* message, int32_t code);

// `beforeBox` runs before the box is shown, `shutDown` after it, before the exit.
void SetRuntimeErrorHooks(void (*beforeBox)(), void (*shutDown)());

// The text of the runtime error box.
std::string BuildRuntimeErrorText(const char* message, int32_t code);
