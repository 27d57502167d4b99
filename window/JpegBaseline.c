/* The parts of libjpeg that decoding the installer's pictures never reaches: they
 * are baseline (not progressive), decoded at full size with the accurate integer
 * IDCT, into full colour without quantisation and with fancy upsampling. These
 * definitions take the place of libjpeg's own, so that the linker leaves those
 * modules out; a picture that would need one fails to decode through libjpeg's
 * error exit, as any undecodable picture does. */
#define JPEG_INTERNALS
#include "jinclude.h"
#include "jpeglib.h"
#include "jdct.h"

GLOBAL(void) jinit_phuff_decoder(j_decompress_ptr cinfo) { ERREXIT(cinfo, JERR_NOT_COMPILED); }
GLOBAL(void) jinit_1pass_quantizer(j_decompress_ptr cinfo) { ERREXIT(cinfo, JERR_NOT_COMPILED); }
GLOBAL(void) jinit_2pass_quantizer(j_decompress_ptr cinfo) { ERREXIT(cinfo, JERR_NOT_COMPILED); }
GLOBAL(void) jinit_merged_upsampler(j_decompress_ptr cinfo) { ERREXIT(cinfo, JERR_NOT_COMPILED); }

GLOBAL(void)
jpeg_idct_ifast(j_decompress_ptr cinfo, jpeg_component_info *compptr, JCOEFPTR coef_block, JSAMPARRAY output_buf,
                JDIMENSION output_col) {
    (void)compptr, (void)coef_block, (void)output_buf, (void)output_col;
    ERREXIT(cinfo, JERR_NOT_COMPILED);
}

GLOBAL(void)
jpeg_idct_float(j_decompress_ptr cinfo, jpeg_component_info *compptr, JCOEFPTR coef_block, JSAMPARRAY output_buf,
                JDIMENSION output_col) {
    (void)compptr, (void)coef_block, (void)output_buf, (void)output_col;
    ERREXIT(cinfo, JERR_NOT_COMPILED);
}
