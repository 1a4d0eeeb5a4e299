// HX::RAServerSync: alerts, plug-in synchronisation and notifications with the servers.
//
// Only what the engine's start-up and teardown use is declared so far.
#ifndef HUBRIX_USERDATA_RASERVERSYNC_H
#define HUBRIX_USERDATA_RASERVERSYNC_H

namespace HX
{
class JobHandler_Hubrix;

class RAServerSync
{
public:
    // The server sync of the engine pJobHandler (not owned).
    explicit RAServerSync(JobHandler_Hubrix* pJobHandler);
    virtual ~RAServerSync();

    RAServerSync(const RAServerSync&) = delete;
    RAServerSync& operator=(const RAServerSync&) = delete;

    // Chooses the alternative event server at start-up.
    void SetAltEventServer();

    JobHandler_Hubrix* m_pJobHandler;   // the engine; not owned
};
}  // namespace HX

#endif
