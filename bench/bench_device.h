// The benchmarks' scripted device: one service whose Lua action "Set" sets the variable "Value",
// so that an action's cost is the engine's routing and not the device's own work. Header only.
#pragma once

#include <fstream>
#include <string>

namespace bench
{
inline const char kBenchService[] = "urn:hubrix-bench:serviceId:Bench1";

inline const char kBenchDescription[] =
    "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
    "<deviceType>urn:hubrix-bench:device:Bench:1</deviceType><serviceList><service>"
    "<serviceType>urn:hubrix-bench:service:Bench:1</serviceType><serviceId>urn:hubrix-bench:serviceId:Bench1"
    "</serviceId><SCPDURL>S_Bench1.xml</SCPDURL></service></serviceList><implementationList>"
    "<implementationFile>I_Bench.xml</implementationFile></implementationList></device></root>";
inline const char kBenchScpd[] =
    "<?xml version=\"1.0\"?><scpd><serviceStateTable><stateVariable><name>Value</name><dataType>string</dataType>"
    "</stateVariable></serviceStateTable><actionList><action><name>Set</name><argumentList><argument><name>"
    "newValue</name><direction>in</direction><relatedStateVariable>Value</relatedStateVariable></argument>"
    "</argumentList></action></actionList></scpd>";
inline const char kBenchImplementation[] =
    "<?xml version=\"1.0\"?><implementation><functions>function bench_startup(lul_device) return true end\n"
    "</functions><startup>bench_startup</startup><actionList><action>"
    "<serviceId>urn:hubrix-bench:serviceId:Bench1</serviceId><name>Set</name>"
    "<run>hubl.variable_set(\"urn:hubrix-bench:serviceId:Bench1\", \"Value\", hxl_settings.newValue, hxl_device)"
    "</run></action></actionList></implementation>";

// Writes the device's files ("D_Bench.xml" and what it names) into the engine's definitions folder
// below sRoot.
inline void WriteBenchDevice(const std::string& sRoot)
{
    std::ofstream(sRoot + "/etc/vesk-hx/D_Bench.xml") << kBenchDescription;
    std::ofstream(sRoot + "/etc/vesk-hx/S_Bench1.xml") << kBenchScpd;
    std::ofstream(sRoot + "/etc/vesk-hx/I_Bench.xml") << kBenchImplementation;
}
}  // namespace bench
