// bench_upnp_action: the engine as a UPnP device.
//  - Round trips per second of one SOAP action (a scripted device's Lua sets one variable) sent by a
//    UPnP control point of the UPnP library (UpnpSendAction) to the device's control URL, against
//    the same action through id=action on port 3480, the reference; one request at a time, taken
//    in turn round after round.
//  - The time to build the root description of 250 devices and 50 scenes and print it, in this
//    process (a fresh engine each round, as the start-up builds it once), against the XML library
//    parsing that printed text and printing it again, the reference, in turn round after round.
// Prints min/median/max of each and the ratio of the medians.
//
// It runs in a private network namespace of its own when the machine allows, so the engine's
// fixed ports meet no running controller; the root is laid out by the run command (which puts the
// UPnP host on 127.0.0.1) in a temporary folder, removed at the end and on an interrupt. Build
// without sanitizers (-DCMAKE_BUILD_TYPE=Release -DHX_TESTS=OFF) for figures worth comparing.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <ixml.h>
#include <upnp.h>
#include <upnptools.h>

#include "CommandRunner.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "UserData/UserData.h"
#include "bench_device.h"
#include "bench_root.h"
#include "bench_util.h"

namespace
{
const int kEnginePort = 3480;
const int kUpnpPort = 49451;
const char kServiceType[] = "urn:hubrix-bench:service:Bench:1";

const char kUsage[] =
    "usage: bench_upnp_action [rounds] [requests]\n"
    "  Starts the engine with one scripted device and measures, round by round, SetTarget-like SOAP\n"
    "  round trips per second from a UPnP control point (UpnpSendAction) against the same action\n"
    "  through id=action on port 3480, one request at a time; then the time to build and print the\n"
    "  root description of 250 devices and 50 scenes against parsing and printing that text again.\n"
    "  Defaults: 5 rounds, 200 requests a round.\n";

const char kTemplate[] =
    "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
    "<deviceType>urn:hubrix-bench:device:Gateway:1</deviceType><deviceList/></device></root>";
const char kScene[] =
    "<?xml version=\"1.0\"?><root><device><deviceType>urn:hubrix-bench:device:Scene:1</deviceType>"
    "<serviceList><service><serviceType>urn:hubrix-bench:service:Scene:1</serviceType>"
    "<serviceId>urn:hubrix-bench:serviceId:Scene1</serviceId><SCPDURL>S_Scene1.xml</SCPDURL></service>"
    "</serviceList></device></root>";

// The user data of n devices of the bench's kind and m scenes.
std::string UserData(int iDevices, int iScenes)
{
    std::string s = "{\"sections\": [], \"rooms\": [], \"scenes\": [";
    for (int i = 1; i <= iScenes; ++i)
        s += std::string(i > 1 ? "," : "") + "{\"id\": " + std::to_string(i) + ", \"name\": \"Scene " +
             std::to_string(i) + "\"}";
    s += "], \"devices\": [";
    for (int i = 1; i <= iDevices; ++i)
        s += std::string(i > 1 ? "," : "") + "{\"id\": " + std::to_string(i) + ", \"name\": \"Bench " +
             std::to_string(i) + "\", \"id_parent\": 0, \"device_file\": \"D_Bench.xml\"}";
    return s + "]}";
}

int NoEvents(Upnp_EventType, const void*, void*)
{
    return 0;
}

// Milliseconds to build and print the description of the root laid out at sDir (a fresh engine);
// the printed text into *pText. -1 when the user data does not load or nothing is printed.
double BuildAndPrint(const std::string& sDir, std::string* pText)
{
    HX::JobHandler_Hubrix engine(false);
    engine.m_pUserData = new HX::UserData(&engine);
    if (!engine.m_pUserData->Load())
        return -1;
    engine.m_pAlarmManager->m_bRunning = false;
    engine.CreateDevice_Hubrix();
    engine.CreateAllServices();
    engine.ParseAllServices();
    engine.m_pUserData->ParseScenes2();
    const auto t0 = std::chrono::steady_clock::now();
    IXML_Document* pDocument = engine.BuildDeviceSpecification();
    DOMString sText = pDocument ? ixmlPrintDocument(pDocument) : nullptr;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    *pText = sText ? sText : "";
    ixmlFreeDOMString(sText);
    if (pDocument)
        ixmlDocument_free(pDocument);
    return sText ? ms : -1;
}

// The reference: milliseconds for the XML library to parse the same text into a document and
// print it again, the DOM and printing work of the figure above without the engine's own walk.
// -1 when the text does not parse.
double ParseAndPrint(const std::string& sText)
{
    const auto t0 = std::chrono::steady_clock::now();
    IXML_Document* pDocument = ixmlParseBuffer(sText.c_str());
    DOMString sPrinted = pDocument ? ixmlPrintDocument(pDocument) : nullptr;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ixmlFreeDOMString(sPrinted);
    if (pDocument)
        ixmlDocument_free(pDocument);
    return sPrinted ? ms : -1;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int requests = 200;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&requests, 1).Read(); rc >= 0)
        return rc;
    // Before any thread: a namespace with a user namespace needs a single-threaded process.
    const bool bPrivate = bench::EnterPrivateNetwork();
    bench::Cleanup::Install();
    g_WatchDogFlag = true;  // the in-process engines below are no shutdown of this process
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const std::string dir = bench::StartEngineBench(bPrivate, kEnginePort, "hx_bench_upnp_");
    if (dir.empty())
        return 1;
    const std::string root = dir + "/root";
    int rc = 1;
    pid_t engine = -1;
    bench::Samples soapRps, requestRps;
    do
    {
        if (!bench::LayOutBenchRoot(root, UserData(1, 0)))
            break;
        engine = bench::UnblockedChild({HX_ENGINE, "--root", root});
        std::string last;
        const std::string action = "/data_request?id=action&output_format=text&DeviceNum=1&serviceId=" +
                                   std::string(bench::kBenchService) + "&action=Set&newValue=7";
        if (engine <= 0 || !bench::WaitForAnswer(kEnginePort, engine, "/data_request?id=alive", "OK", 600, &last) ||
            !bench::WaitForAnswer(kEnginePort, engine, action, "OK", 400, &last))
        {
            printf("the engine or its device's Lua did not start: %s\n", last.c_str());
            break;
        }
        // The device's control URL, from the published description.
        std::string description;
        bench::HttpGet(kUpnpPort, "/hubrix.xml", &description, 5);
        const size_t iService = description.find(bench::kBenchService);
        const size_t iUrl = description.find("<controlURL>", iService);
        const size_t iEnd = description.find("</controlURL>", iUrl);
        if (iService == std::string::npos || iUrl == std::string::npos || iEnd == std::string::npos)
        {
            printf("no control URL for the device in the description\n");
            break;
        }
        const std::string controlUrl =
            "http://127.0.0.1:" + std::to_string(kUpnpPort) + description.substr(iUrl + 12, iEnd - iUrl - 12);

        UpnpClient_Handle client = -1;
        if (UpnpInit("127.0.0.1", 0) != UPNP_E_SUCCESS || UpnpRegisterClient(NoEvents, nullptr, &client) != UPNP_E_SUCCESS)
        {
            printf("the control point did not start\n");
            break;
        }
        long failures = 0;
        auto soap = [&]() {
            const double s = bench::SecondsFor(requests, [&](int) {
                IXML_Document* pAction = UpnpMakeAction("Set", kServiceType, 1, "newValue", "7", nullptr);
                IXML_Document* pResponse = nullptr;
                if (UpnpSendAction(client, controlUrl.c_str(), kServiceType, nullptr, pAction, &pResponse) !=
                    UPNP_E_SUCCESS)
                    ++failures;
                ixmlDocument_free(pAction);
                if (pResponse)
                    ixmlDocument_free(pResponse);
            });
            return requests / s;
        };
        auto request = [&]() {
            const double s = bench::SecondsFor(requests, [&](int) {
                std::string answer;
                if (!bench::HttpGet(kEnginePort, action, &answer, 5) || answer != "OK")
                    ++failures;
            });
            return requests / s;
        };
        bench::Interleave(rounds, soapRps, soap, requestRps, request);
        UpnpFinish();
        printf("%d rounds of %d requests, one at a time%s\n", rounds, requests,
               bPrivate ? "; private network namespace" : "");
        printf("round trips per second (higher is better):\n");
        bench::PrintPair("SOAP action on the control URL", soapRps, "id=action on port 3480 (reference)", requestRps,
                         "req/s");
        if (failures)
            printf("  warning: %ld failed requests\n", failures);
        rc = 0;
    } while (false);
    bench::StopChild(engine);

    // The description of 250 devices and 50 scenes, built in this process under a root of its own.
    if (rc == 0)
    {
        delete HX::LoggerWrapper::m_pLogger;
        const std::string sDir = bench::LogUnderTempRoot({0, 1});
        std::filesystem::create_directories(sDir + "/etc/vesk-hx");
        std::filesystem::create_directories(sDir + "/etc/vesk");
        bench::WriteBenchDevice(sDir);
        std::ofstream(sDir + "/etc/vesk-hx/tovan.xml") << kTemplate;
        std::ofstream(sDir + "/etc/vesk-hx/D_Scene1.xml") << kScene;
        std::ofstream(sDir + "/etc/vesk/PK_AccessPoint") << "35007001";
        const std::string userData = UserData(250, 50);
        FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", userData.data(),
                                                 unsigned(userData.size()));
        // Round after round, the engine builds and prints, then the library parses and prints what
        // it printed (A, B, A, B); a round that fails ends the benchmark with an error instead of
        // putting a figure in the samples.
        bench::Samples build, reparse;
        std::string text;
        for (int r = 0; r < rounds && rc == 0; ++r)
        {
            const double a = BuildAndPrint(sDir, &text);
            const double b = a < 0 ? -1 : ParseAndPrint(text);
            if (a < 0 || b < 0)
            {
                printf("round %d: the root description %s\n", r + 1,
                       a < 0 ? "was not built or printed" : "did not parse again");
                rc = 1;
                break;
            }
            build.Add(a);
            reparse.Add(b);
        }
        if (rc == 0)
        {
            printf("root description of 250 devices and 50 scenes (%zu bytes), printed (lower is better):\n",
                   text.size());
            bench::PrintPair("build + print", build, "parse + print of the text (reference)", reparse, "ms");
        }
        bench::EndTempRoot(sDir);
    }
    bench::Cleanup::Run();
    return rc;
}
