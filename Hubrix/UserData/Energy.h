// HX::Energy: the power bookkeeping of the installation.
//
// Switches, dimmers and thermostats that cannot measure themselves get an estimate of their power
// from their state and the wattage the user entered ("UserSuppliedWattage"), written as their
// EnergyMetering1 "Watts". Every device whose "Watts" changes keeps a running record of the
// current period in its "Log" variable: current watts, mean, peak, time of the last update and
// seconds counted. Every hour at half past (engine alarm 30) the period of every device is closed
// and the means and peaks are queued for the energy server; the upload runs later (engine alarm
// 40), after a delay fixed per controller so that controllers do not all upload at once.
//
// Locking: no lock of its own. Values are read under the engine's "Variable"; variables are set
// through the change path with "Variable" released, so the hooks of "Watts" and "Log" run as they
// would for any other change. The upload holds no lock while it waits for the servers.
#ifndef HUBRIX_USERDATA_ENERGY_H
#define HUBRIX_USERDATA_ENERGY_H

#include <time.h>

#include <string>
#include <vector>

struct json_object;

namespace HX
{
class Device_Basic;
class Device_Variable;
class JobHandler_Hubrix;

class Energy
{
public:
    // Energy metering without watches; Start registers them.
    explicit Energy(JobHandler_Hubrix* pJobHandler);
    // Takes its hooks out of the variables it watches and its pending alarms 30 and 40 (with
    // their data) out of the engine's alarm manager.
    virtual ~Energy();

    Energy(const Energy&) = delete;
    Energy& operator=(const Energy&) = delete;

    // Watches the state variables of every switch, dimmer and thermostat with a wattage of the
    // user's and no meter of its own, and arms the half-past alarm; true.
    bool Start();

    // Nothing to stop on engine reload.
    void Reload();

    // Engine alarm 30, every hour at half past, with the mark's local date text (the caller frees
    // it): closes the period of every device with a "Log", queues the upload as alarm 40 and arms
    // the next mark.
    void LogEnergyUsageOnServer(char* sText);
    // Engine alarm 40: uploads the body (taken over and released here) to the primary energy
    // server, once more when that fails, and to the alternate when there is one. True when the
    // primary answered 201.
    bool LogEnergyUsageOnServer(json_object* pDocument);

    // Hook kind 5: recomputes the estimated power of pVariable's device after a change.
    void StateChanged(Device_Variable* pVariable, const char* sOldValue, const char* sNewValue);

    // A change of EnergyMetering1 "Watts": updates the device's "Log".
    void WattsChanged(Device_Variable* pVariable, const char* sOldValue, const char* sNewValue);

    // The five fields of the device's "Log" (a field missing or not a number reads as 0); false
    // when the device has no "Log" or an empty one. Takes "Variable".
    bool GetCurrentEnergyReadings(Device_Basic* pDevice, int& iCurrent, int& iMean, int& iPeak, time_t& tLast,
                                  int& iSeconds);
    // Sets the device's "Log" through the change path. Call without "Variable" held.
    void SaveCurrentEnergyReadings(Device_Basic* pDevice, int iCurrent, int iMean, int iPeak, time_t tLast,
                                   int iSeconds);
    // Counts the time since the last update at the old current power, then makes iWatts the
    // current power (and the peak when larger); returns the new mean. A period whose counted
    // seconds would not be positive (no record, a clock that stood still or went back) starts
    // again with iWatts as its mean.
    int UpdateEnergyLog(Device_Basic* pDevice, int iWatts);
    // The number of a wattage text: kind 1 (or less) the leading one, 2 the one after the first
    // ",", 3 after the second; 0 for a missing "," or any other kind.
    static int GetWatts(const char* sText, int iKind);
    // Posts engine alarm 30 for the next hh:30:00 local time, with its date text.
    void SetNextEnergyLogAlarm();

    JobHandler_Hubrix* m_pJobHandler;   // the engine; not owned

private:
    // Sets "Watts" of the device to the decimal text of iWatts.
    void SetWatts(Device_Basic* pDevice, long long iWatts);
    // One upload of sBody to the server a setting named; the HTTP code, or 0 when no session or
    // server name could be had. sUrl receives the address used.
    int Upload(const std::string& sServer, const std::string& sBody, std::string& sUrl);

    std::vector<Device_Variable*> m_vectWatched;   // variables holding a hook of ours
};
}  // namespace HX

#endif
