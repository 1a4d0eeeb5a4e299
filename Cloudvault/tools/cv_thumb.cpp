// cv_thumb IN.jpg OUT.jpg: writes the thumbnail of a JPEG as the library makes it for uploaded
// pictures, or prints why it cannot and exits 1. --help prints the usage and exits 0; a wrong
// argument prints it and exits 2, as every tool does.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ThumbnailManager.h"
#include "ToolUsage.h"

namespace
{
const char kUsage[] = "usage: cv_thumb IN.jpg OUT.jpg\n  writes the thumbnail of the JPEG picture IN.jpg to OUT.jpg";
}  // namespace

int main(int argc, char** argv)
{
    if (ToolUsage::AsksHelp(argc, argv))
        return ToolUsage::Help(kUsage);
    if (argc != 3)
        return ToolUsage::Wrong(kUsage);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        fprintf(stderr, "cv_thumb: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> vJpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned char* pThumb = nullptr;
    unsigned uThumbSize = 0;
    storage::ThumbnailManager thumbnails;
    if (vJpeg.empty() || !thumbnails.createThumbnail(vJpeg.data(), vJpeg.size(), pThumb, uThumbSize))
    {
        fprintf(stderr, "cv_thumb: %s is not a JPEG image the thumbnail maker can read\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pThumb), uThumbSize);
    out.close();
    free(pThumb);
    if (!out)
    {
        fprintf(stderr, "cv_thumb: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
