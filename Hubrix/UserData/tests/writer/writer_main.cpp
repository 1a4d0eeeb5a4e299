// Writes the user data again and again until it is killed: the kill-while-writing test runs it.
// Usage: userdata_test_writer ROOT
#include <string>

#include "KolderRoot.h"
#include "UserData/UserData.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    KolderRoot::Set(argv[1]);
    HX::UserData userData(nullptr);
    if (!userData.Load())
        return 1;
    for (int i = 1;; ++i)
    {
        userData.SetTag("generation", std::to_string(i).c_str(), true);
        userData.CommitToDatabase(true, true);
    }
}
