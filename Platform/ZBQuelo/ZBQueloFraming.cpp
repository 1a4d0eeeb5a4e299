#include "ZBQueloFraming.h"

namespace ZBQueloFraming
{
uint16_t Crc16(const uint8_t* pData, size_t iLength)
{
    uint16_t iCrc = 0xFFFF;
    for (size_t i = 0; i < iLength; i++)
    {
        iCrc ^= (uint16_t)(pData[i] << 8);
        for (int b = 0; b < 8; b++)
            iCrc = (iCrc & 0x8000) ? (uint16_t)((iCrc << 1) ^ 0x1021) : (uint16_t)(iCrc << 1);
    }
    return iCrc;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& vBody)
{
    std::vector<uint8_t> vRaw(vBody);
    uint16_t iCrc = Crc16(vBody.data(), vBody.size());
    vRaw.push_back((uint8_t)(iCrc & 0xFF));
    vRaw.push_back((uint8_t)(iCrc >> 8));
    std::vector<uint8_t> vOut;
    vOut.reserve(vRaw.size() + 8);
    vOut.push_back(kFlag);
    for (uint8_t c : vRaw)
    {
        if (c == kFlag || c == kEscape)
        {
            vOut.push_back(kEscape);
            vOut.push_back(c ^ kEscapeXor);
        }
        else
            vOut.push_back(c);
    }
    vOut.push_back(kFlag);
    return vOut;
}

void Deframer::Reset()
{
    m_vFrame.clear();
    m_bInFrame = false;
    m_bEscape = false;
    m_bOverflow = false;
}

void Deframer::Drop(const char* sWhy)
{
    m_iDropped++;
    if (m_fnComplain)
        m_fnComplain(std::string("ZBQuelo: frame dropped, ") + sWhy);
}

void Deframer::EndFrame()
{
    if (m_bOverflow)
        Drop("too long");
    else if (m_bEscape)
        Drop("escape before the flag");
    else if (m_vFrame.empty())
    {
        // Two flags in a row: the closing flag of one frame and the opening flag of the next.
    }
    else if (m_vFrame.size() < 3)
        Drop("too short");
    else
    {
        size_t iBody = m_vFrame.size() - 2;
        uint16_t iCrc = (uint16_t)(m_vFrame[iBody] | (m_vFrame[iBody + 1] << 8));
        if (iCrc != Crc16(m_vFrame.data(), iBody))
            Drop("bad CRC");
        else
        {
            m_iGood++;
            m_fnBody(m_vFrame.data(), iBody);
        }
    }
    m_vFrame.clear();
    m_bEscape = false;
    m_bOverflow = false;
}

void Deframer::Feed(const uint8_t* pData, size_t iLength)
{
    for (size_t i = 0; i < iLength; i++)
    {
        uint8_t c = pData[i];
        if (c == kFlag)
        {
            if (m_bInFrame)
                EndFrame();
            m_bInFrame = true;
            continue;
        }
        if (!m_bInFrame || m_bOverflow)
            continue;
        if (m_bEscape)
        {
            c ^= kEscapeXor;
            m_bEscape = false;
        }
        else if (c == kEscape)
        {
            m_bEscape = true;
            continue;
        }
        if (m_vFrame.size() >= kMaxBody + 2)
        {
            m_bOverflow = true;
            m_vFrame.clear();
            continue;
        }
        m_vFrame.push_back(c);
    }
}
}  // namespace ZBQueloFraming
