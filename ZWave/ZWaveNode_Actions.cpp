#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{

}  // namespace HX
