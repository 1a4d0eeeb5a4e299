// The journal of the recording cloud server (tests/cloud_server.py --journal, also kept by
// tests/peers/onedrive_server.py): every request it took, whole, one JSON line each, read back for
// the tests' assertions.
#ifndef TESTS_RECORDINGJOURNAL_H
#define TESTS_RECORDINGJOURNAL_H

#include <json-c/json.h>
#include <modp_b64.h>

#include <fstream>
#include <string>
#include <vector>

namespace hxtest
{
// One request as the recording server took it.
struct Taken
{
    std::string sMethod, sPath, sBody;
    std::vector<std::string> vHeaders;
    bool bDropped = false;

    // True when a header line begins with the text (a whole line matches itself).
    bool HasHeader(const std::string& sPrefix) const
    {
        for (const std::string& s : vHeaders)
            if (s.compare(0, sPrefix.size(), sPrefix) == 0)
                return true;
        return false;
    }
};

// A member of a JSON object as text; "" when absent.
inline std::string JsonMember(json_object* p, const char* sName)
{
    json_object* v = nullptr;
    return json_object_object_get_ex(p, sName, &v) && v ? json_object_get_string(v) : "";
}

// The requests of a journal file of the recording server (tests/cloud_server.py --journal, also
// kept by tests/peers/onedrive_server.py), in order.
inline std::vector<Taken> ReadJournal(const std::string& sPath)
{
    std::vector<Taken> v;
    std::ifstream in(sPath);
    std::string sLine;
    while (std::getline(in, sLine))
    {
        json_object* p = json_tokener_parse(sLine.c_str());
        if (!p)
            continue;
        Taken t;
        t.sMethod = JsonMember(p, "method");
        t.sPath = JsonMember(p, "path");
        const std::string s64 = JsonMember(p, "body64");
        t.sBody.resize(modp_b64_decode_len(s64.size()));
        const size_t n = modp_b64_decode(&t.sBody[0], s64.data(), s64.size());
        t.sBody.resize(n == static_cast<size_t>(-1) ? 0 : n);
        json_object* pHeaders = nullptr;
        if (json_object_object_get_ex(p, "headers", &pHeaders))
            for (size_t i = 0; i < json_object_array_length(pHeaders); ++i)
                t.vHeaders.push_back(json_object_get_string(json_object_array_get_idx(pHeaders, i)));
        t.bDropped = JsonMember(p, "dropped") == "true";
        v.push_back(t);
        json_object_put(p);
    }
    return v;
}
}  // namespace hxtest

#endif
