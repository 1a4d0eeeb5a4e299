// HX::CommandClassInfo: what a node supports of one command class: the version it reported and
// whether it takes the class plainly, only inside S0 security, or both.
#ifndef ZWAVE_COMMANDCLASSINFO_H
#define ZWAVE_COMMANDCLASSINFO_H

#include <stdint.h>

namespace HX
{
// How a node takes a class. 0 only ever answers "not supported"; an entry holds 1, 2 or 3.
enum enumCommandClass_Support
{
    CommandClass_NotSupported = 0,
    CommandClass_Plain = 1,       // named in a node information frame
    CommandClass_SecureOnly = 2,  // named in the Security Commands Supported report
    CommandClass_Both = 3
};

class CommandClassInfo
{
public:
    // A new entry: version 255 (not reported yet).
    CommandClassInfo(uint8_t cCommandClass, enumCommandClass_Support eSupport)
        : m_cCommandClass(cCommandClass), m_eSupport(eSupport)
    {
    }

    CommandClassInfo(const CommandClassInfo&) = delete;
    CommandClassInfo& operator=(const CommandClassInfo&) = delete;

    uint8_t m_cCommandClass;             // the map's key again
    uint8_t m_cVersion = 255;            // 255 until a Version report or the stored text sets it
    enumCommandClass_Support m_eSupport;
};
}  // namespace HX

#endif
