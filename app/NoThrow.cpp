// The installer is built without exceptions, and nothing in it catches one. Every
// throw path that the C++ library keeps ends here, and an abort as well, in the
// runtime error box with exit code -1, never in a silent end.
#include "app/NoThrow.h"
#include "app/Runtime.h"

#include <csignal>

namespace {

[[noreturn]] void LibraryFailure(const char* what) {
    ReportRuntimeError(what, 0);
}

}  // namespace

namespace std {

void __throw_bad_exception() {
    LibraryFailure("内部错误 (bad_exception)");
}
void __throw_bad_alloc() {
    LibraryFailure("内存不足 (bad_alloc)");
}
void __throw_bad_array_new_length() {
    LibraryFailure("内存不足 (bad_array_new_length)");
}
void __throw_bad_cast() {
    LibraryFailure("内部错误 (bad_cast)");
}
void __throw_bad_typeid() {
    LibraryFailure("内部错误 (bad_typeid)");
}
void __throw_logic_error(const char*) {
    LibraryFailure("内部错误 (logic_error)");
}
void __throw_domain_error(const char*) {
    LibraryFailure("内部错误 (domain_error)");
}
void __throw_invalid_argument(const char*) {
    LibraryFailure("内部错误 (invalid_argument)");
}
void __throw_length_error(const char*) {
    LibraryFailure("内部错误 (length_error)");
}
void __throw_out_of_range(const char*) {
    LibraryFailure("内部错误 (out_of_range)");
}
void __throw_out_of_range_fmt(const char*, ...) {
    LibraryFailure("内部错误 (out_of_range)");
}
void __throw_runtime_error(const char*) {
    LibraryFailure("内部错误 (runtime_error)");
}
void __throw_range_error(const char*) {
    LibraryFailure("内部错误 (range_error)");
}
void __throw_overflow_error(const char*) {
    LibraryFailure("内部错误 (overflow_error)");
}
void __throw_underflow_error(const char*) {
    LibraryFailure("内部错误 (underflow_error)");
}
void __throw_bad_function_call() {
    LibraryFailure("内部错误 (bad_function_call)");
}

}  // namespace std

// What the library's inline throws become without exceptions: abort().
void InstallAbortReport() {
    signal(SIGABRT, [](int) { LibraryFailure("内部错误 (abort)"); });
}
