#include "ThumbnailManager.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <vector>

#include "LoggerWrapper.h"

namespace storage
{
namespace
{
// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the setjmp of the step that was running. Nothing with a destructor lives between the two.
struct JpegError
{
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void onJpegError(j_common_ptr pInfo)
{
    longjmp(reinterpret_cast<JpegError*>(pInfo->err)->jump, 1);
}

// Warnings (a truncated scan, extra bytes) are not written to the standard error stream.
void onJpegMessage(j_common_ptr, int) {}

void initError(JpegError& err)
{
    jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    err.mgr.emit_message = onJpegMessage;
}

// A decoded image: rows of uWidth * iComponents bytes.
struct Image
{
    unsigned uWidth = 0;
    unsigned uHeight = 0;
    int iComponents = 0;
    std::vector<unsigned char> vPixels;
};

enum Step
{
    kOk,
    kNotJpeg,
    kDecodeError,
    kUnsupported
};

// Reads the header, then decodes with the largest libjpeg reduction (n/8) that still leaves the
// image at least as large as the thumbnail, so the resize only ever has little left to do.
Step decode(const unsigned char* pJpeg, unsigned uSize, Image& image, unsigned& uThumbW, unsigned& uThumbH)
{
    jpeg_decompress_struct info;
    JpegError err;
    initError(err);
    info.err = &err.mgr;
    jpeg_create_decompress(&info);
    // 0: reading the header; 1: decoding. volatile: read again after a jump.
    volatile int iStage = 0;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&info);
        return iStage == 0 ? kNotJpeg : kDecodeError;
    }
    jpeg_mem_src(&info, pJpeg, uSize);
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0)
    {
        jpeg_destroy_decompress(&info);
        return kNotJpeg;
    }
    // The header's size comes from the camera: a small file may claim 65,500 x 65,500 pixels.
    // Beyond what any camera makes, the picture is refused before memory is asked for it.
    const unsigned long long kMaxPixels = 100000000ULL;
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK ||
        static_cast<unsigned long long>(info.image_width) * info.image_height > kMaxPixels)
    {
        jpeg_destroy_decompress(&info);
        return kUnsupported;
    }
    iStage = 1;
    ThumbnailManager::thumbnailSize(info.image_width, info.image_height, uThumbW, uThumbH);
    info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.scale_denom = 8;
    for (unsigned n = 1; n <= 8; ++n)
    {
        info.scale_num = n;
        jpeg_calc_output_dimensions(&info);
        if (info.output_width >= uThumbW && info.output_height >= uThumbH)
            break;
    }
    jpeg_start_decompress(&info);
    image.uWidth = info.output_width;
    image.uHeight = info.output_height;
    image.iComponents = info.output_components;
    const size_t uRow = static_cast<size_t>(image.uWidth) * image.iComponents;
    image.vPixels.resize(uRow * image.uHeight);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW pRow = &image.vPixels[uRow * info.output_scanline];
        jpeg_read_scanlines(&info, &pRow, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return kOk;
}

// Box filter: each output pixel is the area-weighted mean of the source pixels it covers (for an
// enlargement this is the nearest source pixel). Separable: rows first, then columns.
void resize(const Image& in, unsigned uW, unsigned uH, Image& out)
{
    const int c = in.iComponents;
    // Weights along one axis: for each output position the source span [begin, end) and the
    // coverage of each source index in it.
    struct Span
    {
        unsigned uBegin;
        std::vector<float> vWeight;
    };
    auto spans = [](unsigned uIn, unsigned uOut) {
        std::vector<Span> v(uOut);
        const double dScale = static_cast<double>(uIn) / uOut;
        for (unsigned o = 0; o < uOut; ++o)
        {
            double dA = o * dScale, dB = (o + 1) * dScale;
            unsigned uA = static_cast<unsigned>(dA);
            unsigned uB = static_cast<unsigned>(dB);
            if (uB >= uIn)
                uB = uIn - 1;
            v[o].uBegin = uA;
            double dSum = 0;
            for (unsigned i = uA; i <= uB; ++i)
            {
                double w = std::min<double>(i + 1, dB) - std::max<double>(i, dA);
                if (w < 0)
                    w = 0;
                v[o].vWeight.push_back(static_cast<float>(w));
                dSum += w;
            }
            for (float& w : v[o].vWeight)
                w = dSum > 0 ? static_cast<float>(w / dSum) : 1.0f / v[o].vWeight.size();
        }
        return v;
    };
    const std::vector<Span> vX = spans(in.uWidth, uW), vY = spans(in.uHeight, uH);
    std::vector<float> vRows(static_cast<size_t>(uW) * in.uHeight * c);
    for (unsigned y = 0; y < in.uHeight; ++y)
    {
        const unsigned char* pSrc = &in.vPixels[static_cast<size_t>(y) * in.uWidth * c];
        float* pDst = &vRows[static_cast<size_t>(y) * uW * c];
        for (unsigned x = 0; x < uW; ++x)
            for (int k = 0; k < c; ++k)
            {
                float f = 0;
                for (size_t i = 0; i < vX[x].vWeight.size(); ++i)
                    f += vX[x].vWeight[i] * pSrc[(vX[x].uBegin + i) * c + k];
                pDst[x * c + k] = f;
            }
    }
    out.uWidth = uW;
    out.uHeight = uH;
    out.iComponents = c;
    out.vPixels.resize(static_cast<size_t>(uW) * uH * c);
    for (unsigned y = 0; y < uH; ++y)
        for (size_t x = 0; x < static_cast<size_t>(uW) * c; ++x)
        {
            float f = 0;
            for (size_t i = 0; i < vY[y].vWeight.size(); ++i)
                f += vY[y].vWeight[i] * vRows[(vY[y].uBegin + i) * uW * c + x];
            out.vPixels[static_cast<size_t>(y) * uW * c + x] = static_cast<unsigned char>(f + 0.5f);
        }
}

// Encodes into a buffer that libjpeg allocates with malloc. False on a libjpeg error.
bool encode(const Image& image, unsigned char*& pOut, unsigned long& uOutSize)
{
    jpeg_compress_struct info;
    JpegError err;
    initError(err);
    info.err = &err.mgr;
    jpeg_create_compress(&info);
    unsigned char* volatile pBuffer = nullptr;
    unsigned long uSize = 0;
    if (setjmp(err.jump))
    {
        jpeg_destroy_compress(&info);
        free(pBuffer);
        return false;
    }
    jpeg_mem_dest(&info, const_cast<unsigned char**>(&pBuffer), &uSize);
    info.image_width = image.uWidth;
    info.image_height = image.uHeight;
    info.input_components = image.iComponents;
    info.in_color_space = image.iComponents == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, ThumbnailManager::kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t uRow = static_cast<size_t>(image.uWidth) * image.iComponents;
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW pRow = const_cast<unsigned char*>(&image.vPixels[uRow * info.next_scanline]);
        jpeg_write_scanlines(&info, &pRow, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    pOut = pBuffer;
    uOutSize = uSize;
    return true;
}
}  // namespace

ThumbnailManager::ThumbnailManager() {}

ThumbnailManager::~ThumbnailManager() {}

void ThumbnailManager::thumbnailSize(unsigned uWidth, unsigned uHeight, unsigned& uThumbWidth, unsigned& uThumbHeight)
{
    if (uHeight < uWidth)
    {
        uThumbWidth = kSide;
        uThumbHeight = static_cast<unsigned>(static_cast<unsigned long long>(uHeight) * kSide / uWidth);
    }
    else
    {
        uThumbHeight = kSide;
        uThumbWidth = uHeight ? static_cast<unsigned>(static_cast<unsigned long long>(uWidth) * kSide / uHeight) : 0;
    }
    // A very thin image would round to no pixels at all, which no encoder takes.
    if (uThumbWidth == 0)
        uThumbWidth = 1;
    if (uThumbHeight == 0)
        uThumbHeight = 1;
}

bool ThumbnailManager::createThumbnail(const unsigned char* pJpeg, unsigned uSize, unsigned char*& pThumbnail,
                                       unsigned& uThumbnailSize)
{
    if (!pJpeg || uSize == 0)
        return false;
    Image decoded;
    unsigned uW = 0, uH = 0;
    switch (decode(pJpeg, uSize, decoded, uW, uH))
    {
    case kOk:
        break;
    case kNotJpeg:
        return false;
    case kDecodeError:
        HX::LoggerWrapper::GetInstance()->Write(1, "ThumbnailManager::createThumbnail: error decode setjmp");
        return false;
    case kUnsupported:
        HX::LoggerWrapper::GetInstance()->Write(1, "ThumbnailManager::createThumbnail: error decode");
        return false;
    }
    Image scaled;
    resize(decoded, uW, uH, scaled);
    unsigned char* pOut = nullptr;
    unsigned long uOutSize = 0;
    if (!encode(scaled, pOut, uOutSize))
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "ThumbnailManager::createThumbnail: error encode");
        return false;
    }
    pThumbnail = pOut;
    uThumbnailSize = static_cast<unsigned>(uOutSize);
    return true;
}
}  // namespace storage
