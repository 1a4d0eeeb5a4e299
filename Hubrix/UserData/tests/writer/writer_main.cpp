// Loads the user data and writes it again and again until it is killed: the kill tests run it.
// Usage: userdata_test_writer ROOT. Creates /tmp/writer_ready under ROOT once it has loaded.
#include <stdlib.h>

#include <string>

#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderRoot.h"
#include "UserData/UserData.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    KolderRoot::Set(argv[1]);
    HX::JobHandler_Hubrix engine(false);
    engine.m_pUserData = new HX::UserData(&engine);
    HX::UserData& userData = *engine.m_pUserData;
    if (!userData.Load())
        return 1;
    // Tells the test that the load is over, so that its kill lands in the writes.
    FileUtils::WriteTextFile("/tmp/writer_ready", "1");
    // Generations go on from the one loaded, so across kills and restarts a newer file always
    // holds a higher generation.
    const char* sLoaded = userData.GetTag("generation");
    for (int i = (sLoaded ? atoi(sLoaded) : 0) + 1;; ++i)
    {
        userData.SetTag("generation", std::to_string(i).c_str(), true);
        userData.CommitToDatabase(true, true);
    }
}
