#include "KolderRoot.h"

#include <cstring>
#include <filesystem>

namespace
{
std::string& RootStorage()
{
    static std::string s_sRoot;
    return s_sRoot;
}
}  // namespace

namespace KolderRoot
{
void Set(const std::string& sRoot)
{
    std::string s = sRoot;
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    RootStorage() = s;
}

const std::string& Get()
{
    return RootStorage();
}

bool IsSet()
{
    return !RootStorage().empty();
}

std::string Path(const std::string& sFixedPath)
{
    const std::string& sRoot = RootStorage();
    if (sRoot.empty() || sFixedPath.empty() || sFixedPath[0] != '/')
        return sFixedPath;
    return sRoot + sFixedPath;
}

std::vector<char*> TakeRootArgument(int argc, char** argv)
{
    std::vector<char*> args{argv[0]};
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--root") == 0)
    {
        Set(argv[i + 1]);
        i += 2;
    }
    for (; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return args;
}

bool MakeFolders(const std::string& sFixedPath)
{
    std::error_code ec;
    const std::string sPath = Path(sFixedPath);
    std::filesystem::create_directories(sPath, ec);
    return std::filesystem::is_directory(sPath, ec);
}

std::string Strip(const std::string& sLocalPath)
{
    const std::string& sRoot = RootStorage();
    if (sRoot.empty() || sLocalPath.compare(0, sRoot.size(), sRoot) != 0)
        return sLocalPath;
    if (sLocalPath.size() == sRoot.size())
        return "/";
    if (sLocalPath[sRoot.size()] != '/')
        return sLocalPath;
    return sLocalPath.substr(sRoot.size());
}
}  // namespace KolderRoot
