#include "ZWave/Node/ZWaveNode.h"


namespace HX
{

}  // namespace HX
