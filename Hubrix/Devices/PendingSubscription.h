// HX::PendingSubscription: the data of engine alarm 55, a subscription the UPnP library has
// answered and that waits for the engine to accept it (the accept sends the initial event).
//
// The alarm's receiver hands it to JobHandler_Hubrix::AcceptSubscription and then deletes it.
#ifndef HUBRIX_DEVICES_PENDINGSUBSCRIPTION_H
#define HUBRIX_DEVICES_PENDINGSUBSCRIPTION_H

#include <string>

namespace HX
{
class PendingSubscription
{
public:
    PendingSubscription(const char* sUDN, const char* sServiceId, const char* sSID)
        : m_sUDN(sUDN ? sUDN : ""), m_sServiceId(sServiceId ? sServiceId : ""), m_sSID(sSID ? sSID : "")
    {
    }

    std::string m_sUDN;
    std::string m_sServiceId;
    std::string m_sSID;
};
}  // namespace HX

#endif
