// HX::ZWJob_BackupDongle: backs up the module's memory to "/etc/vesk/dongle." files, or restores it.
#ifndef ZWAVE_ZWJOB_BACKUPDONGLE_H
#define ZWAVE_ZWJOB_BACKUPDONGLE_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;

class ZWJob_BackupDongle : public ZWJob_Base
{
public:
    ZWJob_BackupDongle(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, bool bRestore, bool bOption);
    ~ZWJob_BackupDongle() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_BackupDongle"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
};
}  // namespace HX

#endif
