// HX::Energy: energy metering of the devices.
//
// Only what the engine's start-up and teardown use is declared so far.
#ifndef HUBRIX_USERDATA_ENERGY_H
#define HUBRIX_USERDATA_ENERGY_H

struct json_object;

namespace HX
{
class Device_Variable;
class JobHandler_Hubrix;

class Energy
{
public:
    // Energy metering without watches.
    explicit Energy(JobHandler_Hubrix* pJobHandler);
    virtual ~Energy();

    Energy(const Energy&) = delete;
    Energy& operator=(const Energy&) = delete;

    // Registers the power watches and arms the energy-log alarm; true.
    bool Start();

    // Nothing to stop on engine reload.
    void Reload();

    // Sends an energy log to the server (engine alarms 30 and 40); the caller frees the text.
    void LogEnergyUsageOnServer(char* sText);
    void LogEnergyUsageOnServer(json_object* pDocument);

    // Hook kind 5: recomputes the estimated power of pVariable's device after a change.
    void StateChanged(Device_Variable* pVariable, const char* sOldValue, const char* sNewValue);

    // A change of EnergyMetering1 "Watts": updates the device's energy log.
    void WattsChanged(Device_Variable* pVariable, const char* sOldValue, const char* sNewValue);

    JobHandler_Hubrix* m_pJobHandler;   // the engine; not owned
};
}  // namespace HX

#endif
