// HX::Insteon answering the engine: what its job lookups and Lua's job watches need of the network's
// job handler, so that the engine never includes the handler's header.
#include "Insteon/Insteon.h"
#include "Insteon/InsteonJobHandler.h"

namespace HX
{
nsJobHandler::JobHandler* Insteon::Jobs() const
{
    return m_pInsteonJobHandler;
}
}  // namespace HX
