#include "ZWave/ZWaveNode.h"


namespace HX
{

}  // namespace HX
