#include "USB_UIRT/ProntoCodes.h"

#include "NotBuilt.h"

bool ConvertPronto(std::string&, std::string&)
{
    HX_NOT_BUILT("ConvertPronto");
    return false;
}
