// storage::ThumbnailManager: turns a JPEG image in memory into a small JPEG thumbnail.
#ifndef CLOUDVAULT_THUMBNAILMANAGER_H
#define CLOUDVAULT_THUMBNAILMANAGER_H

namespace storage
{
class ThumbnailManager
{
public:
    ThumbnailManager();
    ~ThumbnailManager();

    // The longer side of a thumbnail, and its JPEG quality.
    static const unsigned kSide = 256;
    static const int kQuality = 50;

    // The thumbnail size of a uWidth x uHeight image: the longer side becomes 256 and the other
    // keeps the proportion by integer division (1000 x 999 gives 256 x 255); never below 1.
    static void thumbnailSize(unsigned uWidth, unsigned uHeight, unsigned& uThumbWidth, unsigned& uThumbHeight);

    // Decodes the JPEG of uSize bytes at pJpeg, scales it to thumbnailSize() and encodes it at
    // quality 50. On true pThumbnail holds uThumbnailSize bytes allocated with malloc, which the
    // caller releases with free(). On false (not a JPEG, a broken one, a colour model it cannot
    // read) both outputs are left as they were.
    bool createThumbnail(const unsigned char* pJpeg, unsigned uSize, unsigned char*& pThumbnail,
                         unsigned& uThumbnailSize);
};
}  // namespace storage

#endif
