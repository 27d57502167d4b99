// Stand-ins for five parts of MinGW's start-up code that the installer never needs, and
// for one of libgcc's divisions: an object of every installer executable (so linked
// before the runtime libraries' members could be). Each keeps what the installer sees
// of the original; together they spare about 5 KB: the code and the console printing
// that the originals bring.
#include "base/RuntimeError.h"

#include <windows.h>

extern "C" {

// The linker's table of pseudo relocations (data imported from a DLL without an
// import declaration). The installer has none: the table is empty, and the start-up
// code's relocator, which would patch the image through VirtualProtect, has nothing to
// do. Should one ever appear, the installer stops in the runtime error box rather than
// run with an unpatched address.
extern const char __RUNTIME_PSEUDO_RELOC_LIST__[];
extern const char __RUNTIME_PSEUDO_RELOC_LIST_END__[];

void _pei386_runtime_relocator() {
    // (Read through a volatile, or the compiler would take two symbols for two objects.)
    const char* volatile end = __RUNTIME_PSEUDO_RELOC_LIST_END__;
    if (end != __RUNTIME_PSEUDO_RELOC_LIST__)
        ReportRuntimeError("安装程序出现内部错误（pseudo relocations）。\r\n请重新下载安装程序。", 0);
}

// The C runtime's math error hook: the original prints the error on the console, which
// a window program does not have, and returns 0 as this one does.
struct _exception;
int _matherr(struct _exception*) {
    return 0;
}
void __mingw_setusermatherr(int (*)(struct _exception*)) {}

// The filter for exceptions nothing handled. The original hands a crash to a signal
// handler for SIGSEGV, SIGILL or SIGFPE when the program installed one; the installer
// installs none (its one handler is for SIGABRT, which is no exception), so the crash
// goes on to the filter that was there before, as it would there.
LPTOP_LEVEL_EXCEPTION_FILTER __mingw_oldexcpt_handler;
LONG WINAPI _gnu_exception_handler(EXCEPTION_POINTERS* exception) {
    return __mingw_oldexcpt_handler ? __mingw_oldexcpt_handler(exception) : EXCEPTION_CONTINUE_SEARCH;
}

// The thread-local storage support: the TLS directory, its callbacks (which run the
// thread-local initialisers that the C runtime's tables list, and at process and
// thread end a list of thread-key destructors) and the flags by which the start-up
// code pulls it in. The installer has no thread-local data (this toolchain's
// thread_local is emulated through libgcc, which needs no TLS directory), no
// thread-local initialisers and no thread keys: there is no directory, and the
// start-up code finds no callback to call. Should native thread-local data or a TLS
// callback ever be linked, the link fails (the linker script asserts there is none).
int __mingw_initltsdrot_force, __mingw_initltsdyn_force, __mingw_initltssuo_force;
extern const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;

// The C++ start-up, which main calls first: the static constructors of the .ctors
// table (between its -1 and its 0), once, last entry first, as the original runs
// them. The original also registers a run of the .dtors table for the exit; that
// table is empty (static objects' destructors are registered with atexit), and the
// linker script asserts that it stays so.
extern void (*__CTOR_LIST__[])();
void __main() {
    static bool done;
    if (done) return;
    done = true;
    size_t n = 0;
    while (__CTOR_LIST__[n + 1]) ++n;
    for (; n; --n) __CTOR_LIST__[n]();
}

// libgcc's 64-bit remainder, on the one algorithm of its combined division (which the
// decimal formatting needs anyway) rather than a second copy of it. Marked used: the
// only calls to it appear in the link-time optimisation's own output, too late to
// keep it otherwise.
unsigned long long __udivmoddi4(unsigned long long, unsigned long long, unsigned long long*);
[[gnu::used]] unsigned long long __umoddi3(unsigned long long dividend, unsigned long long divisor) {
    unsigned long long remainder;
    __udivmoddi4(dividend, divisor, &remainder);
    return remainder;
}

}  // extern "C"
