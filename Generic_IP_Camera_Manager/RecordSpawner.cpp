#include "Generic_IP_Camera_Manager/RecordSpawner.h"

#include "CommandRunner.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "SecretMask.h"

namespace HX
{
namespace
{
// The option pieces in their fixed order: each pair is the text put before the value and the
// value, so the command line and the argument vector cannot drift apart.
std::vector<std::pair<std::string, std::string>> Pieces(const RecordInfo& r)
{
    std::vector<std::pair<std::string, std::string>> v;
    v.push_back({" -R ", r.m_sRecordId});
    v.push_back({" -N ", std::to_string(r.m_iDevice_Num)});
    if (!r.m_sCodecType.empty())
        v.push_back({" -K ", r.m_sCodecType});
    v.push_back({" -4", ""});
    v.push_back({" -d ", std::to_string(r.m_iDuration)});
    v.push_back({" -H", ""});
    v.push_back({" -t", ""});
    v.push_back({" -F ", r.m_sFile});
    v.push_back({" -w ", std::to_string(r.m_iWidth)});
    v.push_back({" -h ", std::to_string(r.m_iHeight)});
    v.push_back({" -f ", std::to_string(r.m_iFrameRate)});
    v.push_back({" -b ", std::to_string(r.m_iFileBufferSize)});
    v.push_back({" -B ", std::to_string(r.m_iSocketBufferSize)});
    v.push_back({" -C ", r.m_bCloseStream ? "1" : "0"});
    if (!r.m_sUser.empty() && !r.m_sPassword.empty())
        v.push_back({" -u ", r.m_sUser + " -"});
    v.push_back({" ", r.m_sRtspUrl});
    return v;
}
}  // namespace

void RecordSpawner::BuildRecordCommand(const RecordInfo& record, std::string& sCommand)
{
    sCommand += kProgram;
    for (const auto& [sOption, sValue] : Pieces(record))
        sCommand += sOption + sValue;
    sCommand += " &";
}

std::vector<std::string> RecordSpawner::BuildRecordArguments(const RecordInfo& record)
{
    std::vector<std::string> argv = {kProgram};
    for (const auto& [sOption, sValue] : Pieces(record))
    {
        const size_t iName = sOption.find_first_not_of(' ');
        if (iName != std::string::npos)
        {
            const size_t iEnd = sOption.find(' ', iName);
            argv.push_back(sOption.substr(iName, iEnd == std::string::npos ? std::string::npos : iEnd - iName));
        }
        if (sOption == " -u ")
        {
            argv.push_back(record.m_sUser);
            argv.push_back("-");
        }
        else if (sOption.back() == ' ')
            argv.push_back(sValue);
    }
    return argv;
}

bool RecordSpawner::Run(const RecordInfo& record)
{
    std::string sCommand;
    BuildRecordCommand(record, sCommand);
    // The line names no password ("-"); a URL holding user and password shows them as "***".
    LoggerWrapper::GetInstance()->Write(10, "Record command: %s",
                                        SecretMask::MaskUrlCredentials(sCommand).c_str());
    std::vector<std::string> argv = BuildRecordArguments(record);
    if (KolderRoot::IsSet())
        argv.insert(argv.begin() + 1, {"--root", KolderRoot::Get()});
    std::vector<std::string> env;
    if (!record.m_sUser.empty() && !record.m_sPassword.empty())
        env.push_back(std::string(kPasswordVariable) + "=" + record.m_sPassword);
    return CommandRunner::StartProgram(argv, env);
}
}  // namespace HX
