// The benchmarks' scripted device: one service whose Lua action "Set" sets the variable "Value",
// so that an action's cost is the engine's routing and not the device's own work. Header only.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <json-c/json.h>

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

// Writes sUserData as the root's user data, with the Zigbee and Bluetooth network devices every
// started controller has added when it lacks them: a start that finds one missing creates it and
// reloads, so a benchmark would otherwise measure an engine that ends at once.
inline bool WriteBenchUserData(const std::string& sRoot, const std::string& sUserData)
{
    std::string sText = sUserData;
    if (json_object* pDoc = json_tokener_parse(sUserData.c_str()))
    {
        json_object* pDevices = nullptr;
        if (json_object_object_get_ex(pDoc, "devices", &pDevices) && json_object_is_type(pDevices, json_type_array))
        {
            int iTop = 0;
            bool bZigbee = false, bBluetooth = false;
            for (size_t i = 0; i < json_object_array_length(pDevices); ++i)
            {
                json_object* pDevice = json_object_array_get_idx(pDevices, i);
                json_object* p = nullptr;
                if (json_object_object_get_ex(pDevice, "id", &p))
                    iTop = std::max(iTop, json_object_get_int(p));
                if (json_object_object_get_ex(pDevice, "device_type", &p))
                {
                    const std::string sType = json_object_get_string(p);
                    bZigbee = bZigbee || sType == "urn:schemas-domovia-com:device:ZigbeeNetwork:1";
                    bBluetooth = bBluetooth || sType == "urn:schemas-domovia-com:device:BluetoothNetwork:1";
                }
            }
            auto Add = [&](const char* sName, const char* sType, const char* sFile) {
                json_object* pDevice = json_object_new_object();
                json_object_object_add(pDevice, "id", json_object_new_int(++iTop));
                json_object_object_add(pDevice, "name", json_object_new_string(sName));
                json_object_object_add(pDevice, "invisible", json_object_new_int(1));
                json_object_object_add(pDevice, "device_type", json_object_new_string(sType));
                json_object_object_add(pDevice, "device_file", json_object_new_string(sFile));
                json_object_array_add(pDevices, pDevice);
            };
            if (!bZigbee)
                Add("Zigbee", "urn:schemas-domovia-com:device:ZigbeeNetwork:1", "D_ZigbeeNetwork.xml");
            if (!bBluetooth)
                Add("Bluetooth", "urn:schemas-domovia-com:device:BluetoothNetwork:1", "D_BluetoothNetwork.xml");
            sText = json_object_to_json_string_ext(pDoc, JSON_C_TO_STRING_PLAIN);
        }
        json_object_put(pDoc);
    }
    return FileUtils::WriteCompressedBufferIntoFile(sRoot + "/etc/vesk/user_data.json.lzo", sText.data(),
                                                    unsigned(sText.size()));
}

// Lays out an engine root at root (the demo's layout), with userData as its user data and, when
// bDevice, the device's files (a benchmark whose user data names no such device leaves them out);
// says why and returns false when that fails. HX_SOURCE_DIR is the checkout.
inline bool LayOutBenchRoot(const std::string& root, const std::string& userData, bool bDevice = true)
{
    CommandRunner::Result layout =
        CommandRunner::RunTool({"bash", std::string(HX_SOURCE_DIR) + "/scripts/demo.sh", "--layout", root});
    if (layout.iExitCode != 0 ||
        !WriteBenchUserData(root, userData))
    {
        printf("cannot lay out the root in %s: %s\n", root.c_str(), layout.sErr.c_str());
        return false;
    }
    if (bDevice)
        WriteBenchDevice(root);
    return true;
}
}  // namespace bench
