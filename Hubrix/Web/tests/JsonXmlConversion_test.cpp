// JSON and XML conversion of request answers, as tables, with xmllint and Python's json module
// as outside judges of what comes out.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "KolderUtils/tests/TempLog.h"
#include "Web/JsonXmlConversion.h"

namespace
{
struct FreeText
{
    void operator()(char* p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

const std::string kDecl = "<?xml version=\"1.0\"?>";

// The XML text of a JSON text, its declaration and line breaks taken out ("" when refused).
// Attribute values never hold CR or LF, so taking them out only removes the printer's layout.
std::string JsonToXml(const char* sJson, std::string* psRaw = nullptr)
{
    char* p = reinterpret_cast<char*>(1);
    int len = -1;
    bool ok = ConvertJsonToXml(&p, &len, sJson);
    Text text(p);
    if (!ok)
    {
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(len, 0);
        return "";
    }
    EXPECT_EQ(len, int(strlen(p)));
    if (psRaw)
        *psRaw = p;
    std::string s;
    for (const char* c = p; *c; ++c)
        if (*c != '\n' && *c != '\r')
            s += *c;
    EXPECT_EQ(s.compare(0, kDecl.size(), kDecl), 0) << s;
    return s.substr(std::min(s.size(), kDecl.size()));
}

// The JSON text of an XML text parsed by ixml ("" when ixml refuses the text).
std::string XmlToJson(const char* sXml)
{
    IXML_Document* pDoc = nullptr;
    if (ixmlParseBufferEx(sXml, &pDoc) != IXML_SUCCESS)
        return "";
    char* p = nullptr;
    int len = -1;
    bool ok = ConvertXmlToJson(reinterpret_cast<IXML_Node*>(pDoc), &p, &len);
    ixmlDocument_free(pDoc);
    Text text(p);
    EXPECT_TRUE(ok);
    EXPECT_EQ(len, int(strlen(p)));
    return p;
}

// The same JSON as a plain text with the members in their own order, so tables can say exactly
// which names came out in which order.
std::string Plain(const std::string& sJson)
{
    json_object* pObj = json_tokener_parse(sJson.c_str());
    std::string s = pObj ? json_object_to_json_string_ext(pObj, JSON_C_TO_STRING_PLAIN) : "(no json)";
    json_object_put(pObj);
    return s;
}

std::string Letters(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('a' + i % 26);
    return s;
}
}  // namespace

class JsonXmlTest : public TempLogTest
{
protected:
    // Writes each text to its own file and runs the tool over all of them; the tool's exit code.
    int Judge(const std::vector<std::string>& texts, const char* sExt, std::vector<std::string> argv)
    {
        for (size_t i = 0; i < texts.size(); ++i)
        {
            std::string sPath = m_sDir + "/t" + std::to_string(i) + sExt;
            std::ofstream(sPath) << texts[i];
            argv.push_back(sPath);
        }
        CommandRunner::Result r = CommandRunner::RunTool(argv);
        EXPECT_EQ(r.iExitCode, 0) << r.sErr;
        return r.iExitCode;
    }
    int Xmllint(const std::vector<std::string>& xml) { return Judge(xml, ".xml", {"xmllint", "--noout"}); }
    int PythonJson(const std::vector<std::string>& json)
    {
        return Judge(json, ".json",
                     {HX_PYTHON3, "-c", "import json,sys\nfor f in sys.argv[1:]: json.load(open(f, encoding='utf-8'))"});
    }
};

TEST(MakeXmlTag, KeepsOnlyTagCharactersUpTo49)
{
    struct Case
    {
        const char* sName;
        std::string sTag;
    } cases[] = {
        {"name", "name"},
        {"Device_Num_Next", "Device_Num_Next"},
        {"urn:domovia-com:serviceId:HaDevice1", "urndomoviacomserviceIdHaDevice1"},
        {"a b.c-d/e", "abcde"},
        {"h\xc3\xa9llo", "hllo"},
        {"-.:", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        char sTag[HX_XML_TAG_SIZE];
        EXPECT_EQ(MakeXmlTag(sTag, c.sName), int(c.sTag.size())) << c.sName;
        EXPECT_EQ(sTag, c.sTag) << c.sName;
    }
    std::string sLong = Letters(60);
    char sTag[HX_XML_TAG_SIZE];
    EXPECT_EQ(MakeXmlTag(sTag, sLong.c_str()), 49);
    EXPECT_EQ(std::string(sTag), sLong.substr(0, 49));
    // Dropped characters do not count towards the 49.
    std::string sDotted;
    for (char c : sLong)
        sDotted += std::string(".") + c;
    EXPECT_EQ(MakeXmlTag(sTag, sDotted.c_str()), 49);
    EXPECT_EQ(std::string(sTag), sLong.substr(0, 49));
    EXPECT_EQ(MakeXmlTag(sTag, nullptr), 0);
    EXPECT_STREQ(sTag, "");
}

TEST_F(JsonXmlTest, JsonBecomesXmlUnderRoot)
{
    const std::string s49 = Letters(49);
    struct Case
    {
        std::string sJson;
        std::string sXml;
    } cases[] = {
        {"{}", "<root></root>"},
        {"{\"a\": null}", "<root a=\"((NULL))\"></root>"},
        {"{\"" + Letters(60) + "\": 1}", "<root " + s49 + "=\"1\"></root>"},
        // Names that differ only in dropped characters collide; the later one wins.
        {"{\"a-b\": 1, \"a.b\": 2}", "<root ab=\"2\"></root>"},
        {"{\"n\": -3, \"f\": 1.5, \"big\": 12345678901234, \"t\": true, \"no\": false}",
         "<root n=\"-3\" f=\"1.5\" big=\"12345678901234\" t=\"true\" no=\"false\"></root>"},
        {"{\"e\": \"\"}", "<root e=\"\"></root>"},
        {"{\"t\": \"<a & \\\"b\\\" 'c'>\\n\\tend\"}",
         "<root t=\"&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;end\"></root>"},
        {"{\"u\": \"h\\u00e9llo \\u0001x\\u007f\"}", "<root u=\"hllo x\"></root>"},
        {"{\"o\": {\"x\": 1, \"in\": {\"y\": \"z\"}}}", "<root><o x=\"1\"><in y=\"z\"></in></o></root>"},
        {"{\"o\": {}}", "<root><o></o></root>"},
        {"{\"devices\": [{\"id\": 1}, {\"id\": 2, \"name\": \"Lamp\"}]}",
         "<root><devices><device id=\"1\"></device><device id=\"2\" name=\"Lamp\"></device></devices></root>"},
        {"{\"nums\": [1, 2, 3]}", "<root><nums num=\"3\"></nums></root>"},
        {"{\"list\": [null]}", "<root><list lis=\"((NULL))\"></list></root>"},
        {"{\"rows\": [[1, 2], [3]]}", "<root><rows><row ro=\"2\"></row><row ro=\"3\"></row></rows></root>"},
        {"{\"empty\": []}", "<root><empty></empty></root>"},
        // XML names cannot begin with a digit, and a name without tag characters cannot be written.
        {"{\"1\": \"x\", \"2rooms\": {\"a\": 1}, \"-\": 5, \"ok\": 6}",
         "<root _1=\"x\" ok=\"6\"><_2rooms a=\"1\"></_2rooms></root>"},
        {"{\"s\": [1, 2]}", "<root><s s=\"2\"></s></root>"},
        {"{\"1s\": [{\"a\": 1}]}", "<root><_1s><_1 a=\"1\"></_1></_1s></root>"},
    };
    std::vector<std::string> raw;
    for (const Case& c : cases)
    {
        std::string sRaw;
        EXPECT_EQ(JsonToXml(c.sJson.c_str(), &sRaw), c.sXml) << c.sJson;
        raw.push_back(sRaw);
    }
    Xmllint(raw);
    EXPECT_EQ(LinesWith("ConvertJsonToXml member name without tag characters").size(), 1u);
}

TEST_F(JsonXmlTest, JsonThatIsNoObjectIsRefused)
{
    for (const char* s : {"", "not json", "{\"a\": ", "[1, 2]", "\"text\"", "null", "42"})
        EXPECT_EQ(JsonToXml(s), "") << s;
    char* p = nullptr;
    int len = 7;
    EXPECT_FALSE(ConvertJsonToXml(&p, &len, static_cast<const char*>(nullptr)));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_FALSE(ConvertJsonToXml(&p, &len, static_cast<json_object*>(nullptr)));
    // Only the length of a refused text is logged, never the text.
    const std::string sSecret = "{\"password\": \"hunter2\"";
    EXPECT_EQ(JsonToXml(sSecret.c_str()), "");
    for (const std::string& line : Lines())
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_FALSE(LinesWith("ConvertJsonToXml JSON text of 22 bytes").empty());
}

TEST(ValidJsonName, CounterIsSharedByTheLevel)
{
    json_object* pObj = json_tokener_parse("{\"a\": 1, \"b\": 2, \"a_1\": 3}");
    int iCounter = 1;
    EXPECT_EQ(ValidJsonName("c", iCounter, pObj), "c");
    EXPECT_EQ(iCounter, 1);
    EXPECT_EQ(ValidJsonName("b", iCounter, pObj), "b_1");
    EXPECT_EQ(iCounter, 2);
    // "a_1" is taken already: the next number is used rather than overwriting it.
    iCounter = 1;
    EXPECT_EQ(ValidJsonName("a", iCounter, pObj), "a_2");
    EXPECT_EQ(iCounter, 3);
    json_object_put(pObj);
}

TEST_F(JsonXmlTest, XmlBecomesJson)
{
    struct Case
    {
        const char* sXml;
        const char* sJson;
    } cases[] = {
        {"<root><a>x</a><a>y</a><a>z</a></root>", "{\"a\":\"x\",\"a_1\":\"y\",\"a_2\":\"z\"}"},
        {"<root><a>1</a><b>2</b><a>3</a><b>4</b></root>", "{\"a\":\"1\",\"b\":\"2\",\"a_1\":\"3\",\"b_2\":\"4\"}"},
        // Empty elements and attribute-only elements are left out; attributes are never read.
        {"<root><e/><f x=\"1\"/><g y=\"2\">t</g><h></h></root>", "{\"g\":\"t\"}"},
        {"<root><d><n>1</n><m><k>v</k></m></d></root>", "{\"d\":{\"n\":\"1\",\"m\":{\"k\":\"v\"}}}"},
        {"<root><a>x &amp; &lt;y&gt; \"q\" \\ / \xc3\xa9</a></root>", "{\"a\":\"x & <y> \\\"q\\\" \\\\ \\/ \xc3\xa9\"}"},
        // A top element with another name is converted itself.
        {"<top><a>x</a></top>", "{\"top\":{\"a\":\"x\"}}"},
        {"<?xml version=\"1.0\"?>\n<u:SetTargetResponse xmlns:u=\"urn:x\">\n  <OK>1</OK>\n</u:SetTargetResponse>",
         "{\"u:SetTargetResponse\":{\"OK\":\"1\"}}"},
        // Text first wins over the elements after it.
        {"<root><m>t<e>1</e></m></root>", "{\"m\":\"t\"}"},
        {"<root><c><![CDATA[<hi> & bye]]></c></root>", "{\"c\":\"<hi> & bye\"}"},
        // A literal sibling "a_1" is not overwritten by the second "a".
        {"<root><a>x</a><a_1>y</a_1><a>z</a></root>", "{\"a\":\"x\",\"a_1\":\"y\",\"a_2\":\"z\"}"},
        {"<root></root>", "{}"},
        {"<root/>", "{}"},
    };
    std::vector<std::string> out;
    for (const Case& c : cases)
    {
        std::string sJson = XmlToJson(c.sXml);
        EXPECT_EQ(Plain(sJson), c.sJson) << c.sXml;
        out.push_back(sJson);
    }
    PythonJson(out);

    char* p = nullptr;
    int len = -1;
    ASSERT_TRUE(ConvertXmlToJson(nullptr, &p, &len));
    EXPECT_STREQ(p, "{ }");
    EXPECT_EQ(len, 3);
    free(p);
}

TEST_F(JsonXmlTest, MalformedXmlNeverReachesTheConversion)
{
    // ixml refuses these texts; nothing is converted and nothing breaks.
    for (const char* s : {"", "<root>", "<root><a>x</b></root>", "<root a=\"1></root>", "text"})
        EXPECT_EQ(XmlToJson(s), "") << s;
}

TEST_F(JsonXmlTest, RoundTripThroughOutsideParsers)
{
    // An answer shaped like the status and action answers: ids, nulls, nested lists and texts
    // with every character XML and JSON treat specially.
    const char* sJson = R"({
        "full": 1, "version": "*1.7.0*", "model": "Hubrix", "zwave_heal": null, "temperature": "C",
        "devices": [
            {"id": 1, "name": "Kitchen <lamp> & \"fan\"", "states": [
                {"service": "urn:domovia-com:serviceId:SwitchPower1", "variable": "Status", "value": "1"},
                {"service": "urn:x", "variable": "Tab\there", "value": "caf\u00e9 'x' \\ /"}],
             "Jobs": [], "tooltip": {"display": 0, "tag2": "<b>"}},
            {"id": 2, "name": "", "status": -1}],
        "rooms": [{"id": 1, "name": "Hall"}],
        "10": {"20": {"30": "deep"}},
        "DataVersion": 123456789, "LoadTime": 1.25, "dirty": false
    })";
    std::string sXml;
    ASSERT_NE(JsonToXml(sJson, &sXml), "");
    ASSERT_EQ(Xmllint({sXml}), 0);

    // Back from the printed text: attributes are not read, so only elements with elements come
    // back, but every name and text must make valid JSON.
    std::string sBack = XmlToJson(sXml.c_str());
    EXPECT_EQ(Plain(sBack), "{\"devices\":{\"device\":{\"states\":{}}},\"rooms\":{},\"_10\":{}}");
    const char* sAnswer =
        "<u:RunResponse xmlns:u=\"urn:x\"><OK>done &amp; \"ok\"</OK><Result><Value>a\\b</Value>"
        "<Value>tab\there</Value><Value>caf\xc3\xa9</Value></Result><Empty/></u:RunResponse>";
    std::string sAnswerJson = XmlToJson(sAnswer);
    EXPECT_EQ(Plain(sAnswerJson), "{\"u:RunResponse\":{\"OK\":\"done & \\\"ok\\\"\",\"Result\":{\"Value\":\"a\\\\b\","
                                  "\"Value_1\":\"tab\\there\",\"Value_2\":\"caf\xc3\xa9\"}}}");
    PythonJson({sBack, sAnswerJson});

    // Python reads the attribute texts back exactly as they were, less the characters outside
    // 32 to 126: the XML escaping holds.
    std::string sXmlPath = m_sDir + "/round.xml";
    std::ofstream(sXmlPath) << sXml;
    CommandRunner::Result r = CommandRunner::RunTool(
        {HX_PYTHON3, "-c",
         "import sys, xml.etree.ElementTree as ET\n"
         "d = ET.parse(sys.argv[1]).getroot().find('devices').findall('device')\n"
         "print(d[0].get('name')); print(d[0].find('states').get('state') is None)\n"
         "print(d[0].find('tooltip').get('tag2')); print(d[1].get('name') == '')\n",
         sXmlPath});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "Kitchen <lamp> & \"fan\"\nTrue\n<b>\nTrue\n");
}
