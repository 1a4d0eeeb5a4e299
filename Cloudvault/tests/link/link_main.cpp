// A program linked only against libCloudvault.so and KolderUtils: it reads a value with the JSON
// helper, makes a thumbnail and uses the timed store, as the engine and the recorder do once they
// load the library. Exit status 0 when all three work.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "../TestJpeg.h"
#include "Parser.h"
#include "ThumbnailManager.h"
#include "TimedStore.h"

int main()
{
    utils::json::Parser parser("{\"PK_Store\": 17, \"Key\": \"abc\"}");
    if (parser.extractKey("PK_Store") != "17" || parser.extractKey("Key") != "abc")
    {
        fprintf(stderr, "extractKey failed\n");
        return 1;
    }
    const std::vector<unsigned char> vJpeg = cvtest::MakeJpeg(64, 48);
    unsigned char* pThumb = nullptr;
    unsigned uThumbSize = 0;
    storage::ThumbnailManager thumbnails;
    const bool bThumb = thumbnails.createThumbnail(vJpeg.data(), vJpeg.size(), pThumb, uThumbSize);
    free(pThumb);
    if (!bThumb || uThumbSize == 0)
    {
        fprintf(stderr, "createThumbnail failed\n");
        return 1;
    }
    util::TimedStore::getInstance().storeData("FolderId", "F1");
    if (util::TimedStore::getInstance().getData("FolderId") != "F1")
    {
        fprintf(stderr, "TimedStore failed\n");
        return 1;
    }
    return 0;
}
