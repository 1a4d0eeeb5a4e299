// A link without a port for the job tests: every Send(frame) is recorded as "name@node", runs the
// test's step, and answers as scripted; nothing is written.
#ifndef ZWAVE_TESTS_ZWAVESCRIPTEDLINK_H
#define ZWAVE_TESTS_ZWAVESCRIPTEDLINK_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"

namespace zwtest
{
class ScriptedLink : public HX::ZWaveSerial
{
public:
    ScriptedLink() : ZWaveSerial(nullptr) {}
    int Connect() override { return 1; }
    void Disconnect() override {}
    int Send(const uint8_t*, unsigned int iLength) override { return int(iLength); }
    // m_fnDuring (when set) runs inside the send, as another thread's call would meanwhile. A
    // frame named in m_mapFailures fails (No ACK) that many more times (-1: always); the others
    // get m_iResult.
    int Send(HX::ZWaveFrame* pFrame) override
    {
        m_vectSent.push_back(std::string(pFrame->m_sName) + "@" +
                             std::to_string(pFrame->m_pZWaveNode ? pFrame->m_pZWaveNode->m_cNodeID : 0));
        if (m_fnDuring)
            m_fnDuring(pFrame);
        auto it = m_mapFailures.find(pFrame->m_sName);
        if (it == m_mapFailures.end() || it->second == 0)
            return m_iResult;
        if (it->second > 0)
            --it->second;
        return sr_NoAck;
    }

    std::vector<std::string> m_vectSent;
    std::map<std::string, int> m_mapFailures;
    std::function<void(HX::ZWaveFrame*)> m_fnDuring;
    int m_iResult = sr_OK;
};
}  // namespace zwtest

#endif
