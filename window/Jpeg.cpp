#include "window/Jpeg.h"

#include "base/Resources.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

// libjpeg's Windows configuration shares the boolean of the Windows headers.
#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf escape;
};

void ExitOnError(j_common_ptr info) {
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}
void Silence(j_common_ptr, int) {}
void NoOutput(j_common_ptr) {}
void NoText(j_common_ptr, char* buffer) {
    buffer[0] = '\0';
}
void ResetErrors(j_common_ptr info) {
    info->err->num_warnings = 0;
    info->err->msg_code = 0;
}

// A picture that cannot be decoded is simply not shown, so no message is ever
// formatted: the error manager is set up here rather than by jpeg_std_error, whose
// table of message texts would otherwise be linked in.
void InitErrors(ErrorManager& errors) {
    std::memset(&errors.base, 0, sizeof errors.base);
    errors.base.error_exit = ExitOnError;
    errors.base.emit_message = Silence;
    errors.base.output_message = NoOutput;
    errors.base.format_message = NoText;
    errors.base.reset_error_mgr = ResetErrors;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedPicture& out) {
    if (!data || size == 0) return false;
    jpeg_decompress_struct info;
    ErrorManager errors;
    InitErrors(errors);
    info.err = &errors.base;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.bgr.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.bgr.data() + static_cast<size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

UniqueBitmap MakeTopDownDib(int width, int height, int bitCount, void** bits) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    bmi.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, bits, nullptr, 0));
    if (!*bits) return UniqueBitmap();
    return bitmap;
}

UniqueBitmap LoadJpegResource(const char* name, SIZE* size) {
    std::span<const uint8_t> bytes = ResourceBytes(name);
    DecodedPicture picture;
    if (!DecodeJpeg(bytes.data(), bytes.size(), picture)) return UniqueBitmap();

    void* bits = nullptr;
    UniqueBitmap bitmap = MakeTopDownDib(picture.width, picture.height, 24, &bits);
    if (!bitmap) return UniqueBitmap();
    // DIB rows are padded to four bytes.
    size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
    for (int y = 0; y < picture.height; ++y)
        memcpy(static_cast<uint8_t*>(bits) + y * stride,
               picture.bgr.data() + static_cast<size_t>(y) * picture.width * 3,
               static_cast<size_t>(picture.width) * 3);
    if (size) *size = {picture.width, picture.height};
    return bitmap;
}

UniqueBitmap LoadJpegForDpi(const char* name, int dpi, SIZE* size, SIZE* layout) {
    std::string doubled = std::string(name) + "_2X";
    bool twice = dpi > 96 && !ResourceBytes(doubled.c_str()).empty();
    SIZE own{};
    UniqueBitmap bitmap = LoadJpegResource(twice ? doubled.c_str() : name, &own);
    if (size) *size = own;
    if (layout) *layout = twice ? SIZE{own.cx / 2, own.cy / 2} : own;
    return bitmap;
}

bool StretchPicture(HDC target, int width, int height, HDC source, SIZE from) {
    // At its own size (a 2x picture at 192 DPI) every pixel is the picture's.
    if (width == from.cx && height == from.cy)
        return BitBlt(target, 0, 0, width, height, source, 0, 0, SRCCOPY);
    int oldMode = SetStretchBltMode(target, HALFTONE);
    SetBrushOrgEx(target, 0, 0, nullptr);  // HALFTONE needs the brush origin set after the mode
    bool done = StretchBlt(target, 0, 0, width, height, source, 0, 0, from.cx, from.cy, SRCCOPY) != FALSE;
    SetStretchBltMode(target, oldMode);
    return done;
}
