// JPEG pictures made in memory with libjpeg, and the size of a JPEG as libjpeg reads it, for the
// thumbnail tests, the link check and the benchmark.
#ifndef CLOUDVAULT_TESTS_TESTJPEG_H
#define CLOUDVAULT_TESTS_TESTJPEG_H

#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

#include <vector>

namespace cvtest
{
// A uWidth x uHeight picture at quality 90: a colour gradient, or one colour when pColour (RGB)
// is given; grey when iComponents is 1.
inline std::vector<unsigned char> MakeJpeg(unsigned uWidth, unsigned uHeight, int iComponents = 3,
                                           const unsigned char* pColour = nullptr)
{
    std::vector<unsigned char> vRow(static_cast<size_t>(uWidth) * iComponents);
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* pOut = nullptr;
    unsigned long uOutSize = 0;
    jpeg_mem_dest(&info, &pOut, &uOutSize);
    info.image_width = uWidth;
    info.image_height = uHeight;
    info.input_components = iComponents;
    info.in_color_space = iComponents == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < uHeight)
    {
        const unsigned y = info.next_scanline;
        for (unsigned x = 0; x < uWidth; ++x)
            for (int c = 0; c < iComponents; ++c)
                vRow[x * iComponents + c] =
                    pColour ? pColour[c] : static_cast<unsigned char>((x * 255 / uWidth + c * 80 + y * 255 / uHeight) % 256);
        JSAMPROW pRow = vRow.data();
        jpeg_write_scanlines(&info, &pRow, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<unsigned char> v(pOut, pOut + uOutSize);
    free(pOut);
    return v;
}

// A decoded picture (RGB or grey rows).
struct Decoded
{
    unsigned uWidth = 0;
    unsigned uHeight = 0;
    int iComponents = 0;
    std::vector<unsigned char> vPixels;
};

// Decodes a JPEG that is known to be good (the library's own output).
inline Decoded DecodeJpeg(const unsigned char* p, size_t uSize)
{
    Decoded d;
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, p, uSize);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    d.uWidth = info.output_width;
    d.uHeight = info.output_height;
    d.iComponents = info.output_components;
    d.vPixels.resize(static_cast<size_t>(d.uWidth) * d.uHeight * d.iComponents);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW pRow = &d.vPixels[static_cast<size_t>(info.output_scanline) * d.uWidth * d.iComponents];
        jpeg_read_scanlines(&info, &pRow, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return d;
}
}  // namespace cvtest

#endif
