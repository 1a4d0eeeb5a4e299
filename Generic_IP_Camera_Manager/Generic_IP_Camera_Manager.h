// HX::Generic_IP_Camera_Manager: the manager of the IP cameras and their archives.
//
// Only what the engine's start-up and teardown use is declared so far.
#ifndef GENERIC_IP_CAMERA_MANAGER_GENERIC_IP_CAMERA_MANAGER_H
#define GENERIC_IP_CAMERA_MANAGER_GENERIC_IP_CAMERA_MANAGER_H

namespace HX
{
class JobHandler_Hubrix;

class Generic_IP_Camera_Manager
{
public:
    // A manager without cameras.
    explicit Generic_IP_Camera_Manager(JobHandler_Hubrix* pJobHandler);
    virtual ~Generic_IP_Camera_Manager();

    Generic_IP_Camera_Manager(const Generic_IP_Camera_Manager&) = delete;
    Generic_IP_Camera_Manager& operator=(const Generic_IP_Camera_Manager&) = delete;

    // Builds a camera for every camera device and reads its settings; true.
    bool Start();

    // Reloads every camera on engine reload.
    void Reload();

    JobHandler_Hubrix* m_pJobHandler;   // the engine; not owned
};
}  // namespace HX

#endif
