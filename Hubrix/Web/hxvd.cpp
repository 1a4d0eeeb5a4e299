#include "Web/hxvd.h"

#include "NotBuilt.h"

char* g_pRootWebDirectory = nullptr;
char* g_pRootWebDirectory2 = nullptr;

HX::hxc hxc_File(nullptr, false, 5);
HX::hxc hxc_FileBuffer(nullptr, false, 5);
HX::hxc hxc_Inode_Size(nullptr, false, 5);

void hxvd_check_for_leaks()
{
    HX_NOT_BUILT("hxvd_check_for_leaks");
}
