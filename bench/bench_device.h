// The benchmarks' scripted device: one service whose Lua action "Set" sets the variable "Value",
// so that an action's cost is the engine's routing and not the device's own work. Header only.
#pragma once

#include <stdio.h>

#include <fstream>
#include <string>

#include "CommandRunner.h"
#include "FileUtils.h"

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

// Lays out an engine root at root (the demo's layout), with userData as its user data and the
// device's files; says why and returns false when that fails. HX_SOURCE_DIR is the checkout.
inline bool LayOutBenchRoot(const std::string& root, const std::string& userData)
{
    CommandRunner::Result layout =
        CommandRunner::RunTool({"bash", std::string(HX_SOURCE_DIR) + "/scripts/demo.sh", "--layout", root});
    if (layout.iExitCode != 0 ||
        !FileUtils::WriteCompressedBufferIntoFile(root + "/etc/vesk/user_data.json.lzo", userData.data(),
                                                  unsigned(userData.size())))
    {
        printf("cannot lay out the root in %s: %s\n", root.c_str(), layout.sErr.c_str());
        return false;
    }
    WriteBenchDevice(root);
    return true;
}
}  // namespace bench
