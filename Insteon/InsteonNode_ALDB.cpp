#include "Insteon/InsteonNode.h"

#include "NotBuilt.h"

namespace HX
{
int InsteonNode::ReadALDB()
{
    HX_NOT_BUILT("InsteonNode::ReadALDB");
    return 1;
}

bool InsteonNode::SetALDB(InsteonNode*, bool, uint8_t, uint8_t, uint8_t, uint8_t)
{
    HX_NOT_BUILT("InsteonNode::SetALDB");
    return false;
}

int InsteonNode::ChooseRecordAddress(InsteonNode*, uint8_t, ALDB_Record**)
{
    return 0x0FFF;
}

int InsteonNode::config_ConfirmAldb(INJob_ConfigureNode*, std::list<INJob_Base*>&, int&, bool)
{
    HX_NOT_BUILT("InsteonNode::config_ConfirmAldb");
    return 0;
}

int InsteonNode::config_ProgramScenes(INJob_ConfigureNode*, std::list<INJob_Base*>&, int&, bool)
{
    HX_NOT_BUILT("InsteonNode::config_ProgramScenes");
    return 0;
}
}  // namespace HX
