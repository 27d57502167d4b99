/*
 * Composes the error text in a stack buffer, shows it in a box and ends the process, with one hook
 * run before the box and one after it. The hooks are plain globals and are skipped while null. The
 * reporting path and BuildRuntimeErrorText share one composer, so both give the same text.
 */
#include "base/RuntimeError.h"

#include "base/CodePage.h"
#include "base/Format.h"

#include <windows.h>

namespace {

void (*g_beforeBox)() = nullptr;
void (*g_shutDown)() = nullptr;

}  // namespace

void SetRuntimeErrorHooks(void (*beforeBox)(), void (*shutDown)()) {
    g_beforeBox = beforeBox;
    g_shutDown = shutDown;
}

// Composed without the heap, so that a refused allocation can still be told.
void FormatRuntimeErrorText(const char* message, int32_t code, char (&out)[1024]) {
    out[0] = '\0';
    AppendText(out, sizeof out, "运行时出错!\r\n\r\n");
    if (code != 0) {
        DecimalText number;
        FormatDecimal(code, number);
        AppendText(out, sizeof out, "错误代码：");
        AppendText(out, sizeof out, number);
        AppendText(out, sizeof out, "\r\n\r\n");
    }
    if (message && *message) {
        AppendText(out, sizeof out, "错误信息：");
        AppendText(out, sizeof out, message);
        AppendText(out, sizeof out, "\r\n");
    }
}

std::string BuildRuntimeErrorText(const char* message, int32_t code) {
    char text[1024];
    FormatRuntimeErrorText(message, code, text);
    return text;
}

void ReportRuntimeError(const char* message, int32_t code) {
    if (g_beforeBox) g_beforeBox();
    char text[1024];
    FormatRuntimeErrorText(message, code, text);
    // Converted on the stack: the heap may be what failed.
    wchar_t wide[1024];
    // At most 1023 GBK bytes become at most 1023 UTF-16 units, so the buffer is large enough; a
    // failed conversion leaves an empty message.
    if (MultiByteToWideChar(kTextCodePage, 0, text, -1, wide, 1024) == 0) wide[0] = L'\0';
    MessageBoxW(nullptr, wide, L"错误", MB_OK | MB_ICONHAND);
    if (g_shutDown) g_shutDown();
    ExitProcess(static_cast<UINT>(-1));
}
