// The installer is built without exceptions, and nothing in it catches one. Every
// throw path that the C++ library keeps ends here, and an abort as well, in the
// runtime error box with exit code -1, never in a silent end.
#include "app/NoThrow.h"
#include "app/Runtime.h"
#include "base/Format.h"

#include <csignal>

namespace {

// What failed in the user's words, the library's name of it for whoever is asked for
// help, and what to do. Composed on the stack: the heap may be what failed. Nothing
// half-done is left behind: an earlier installation is as it was until the new one
// is whole and swapped in.
[[noreturn]] void Failure(const char* what, const char* kind) {
    char text[512] = "";
    AppendText(text, sizeof text, what);
    AppendText(text, sizeof text, "（");
    AppendText(text, sizeof text, kind);
    AppendText(text, sizeof text,
               "）。\r\n请重新运行安装程序。如果 Orvik浏览器已经安装，它是完整的，可以照常使用。");
    ReportRuntimeError(text, 0);
}

[[noreturn]] void LibraryFailure(const char* kind) {
    Failure("安装程序出现内部错误", kind);
}

[[noreturn]] void MemoryFailure(const char* kind) {
    Failure("内存不足，安装程序无法继续", kind);
}

}  // namespace

namespace std {

void __throw_bad_exception() {
    LibraryFailure("bad_exception");
}
void __throw_bad_alloc() {
    MemoryFailure("bad_alloc");
}
void __throw_bad_array_new_length() {
    MemoryFailure("bad_array_new_length");
}
void __throw_bad_cast() {
    LibraryFailure("bad_cast");
}
void __throw_bad_typeid() {
    LibraryFailure("bad_typeid");
}
void __throw_logic_error(const char*) {
    LibraryFailure("logic_error");
}
void __throw_domain_error(const char*) {
    LibraryFailure("domain_error");
}
void __throw_invalid_argument(const char*) {
    LibraryFailure("invalid_argument");
}
void __throw_length_error(const char*) {
    LibraryFailure("length_error");
}
void __throw_out_of_range(const char*) {
    LibraryFailure("out_of_range");
}
void __throw_out_of_range_fmt(const char*, ...) {
    LibraryFailure("out_of_range");
}
void __throw_runtime_error(const char*) {
    LibraryFailure("runtime_error");
}
void __throw_range_error(const char*) {
    LibraryFailure("range_error");
}
void __throw_overflow_error(const char*) {
    LibraryFailure("overflow_error");
}
void __throw_underflow_error(const char*) {
    LibraryFailure("underflow_error");
}
void __throw_bad_function_call() {
    LibraryFailure("bad_function_call");
}

}  // namespace std

// What the library's inline throws become without exceptions: abort().
void InstallAbortReport() {
    signal(SIGABRT, [](int) { LibraryFailure("abort"); });
}
