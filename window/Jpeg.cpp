#include "window/Jpeg.h"

#include "base/Resources.h"
#include "base/Text.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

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

// Where the decoded rows go, once the picture's size is known: the top row, and the
// distance between rows; a null top gives the picture up.
struct Rows {
    uint8_t* top;
    size_t stride;
};
using PlaceRows = Rows (*)(void* context, int width, int height);

// Decodes the bytes as top-down BGR rows into the place that `place` gives; false
// when they are no JPEG that libjpeg can decode, or no place is given.
bool DecodeJpegInto(const uint8_t* data, size_t size, PlaceRows place, void* context) {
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
    Rows rows = place(context, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    if (!rows.top) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rows.top + static_cast<size_t>(info.output_scanline) * rows.stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedPicture& out) {
    return DecodeJpegInto(
        data, size,
        [](void* context, int width, int height) {
            auto& picture = *static_cast<DecodedPicture*>(context);
            picture.width = width;
            picture.height = height;
            picture.bgr.assign(static_cast<size_t>(width) * height * 3, 0);
            return Rows{picture.bgr.data(), static_cast<size_t>(width) * 3};
        },
        &out);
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
    // Decoded straight into the bits of the DIB section, made once the size is known.
    struct Target {
        UniqueBitmap bitmap;
        SIZE size;
    } target{};
    bool decoded = DecodeJpegInto(
        bytes.data(), bytes.size(),
        [](void* context, int width, int height) {
            auto& t = *static_cast<Target*>(context);
            void* bits = nullptr;
            t.bitmap = MakeTopDownDib(width, height, 24, &bits);
            t.size = {width, height};
            // DIB rows are padded to four bytes.
            return Rows{static_cast<uint8_t*>(bits), (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}};
        },
        &target);
    if (!decoded) return UniqueBitmap();
    if (size) *size = target.size;
    return std::move(target.bitmap);
}

UniqueBitmap LoadJpegForDpi(const char* name, int dpi, SIZE* size, SIZE* layout) {
    Text doubled = ConcatText({name, "_2X"});
    bool twice = dpi > 96 && !ResourceBytes(doubled.get()).empty();
    SIZE own{};
    UniqueBitmap bitmap = LoadJpegResource(twice ? doubled.get() : name, &own);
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
