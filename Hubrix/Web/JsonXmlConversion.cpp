#include "Web/JsonXmlConversion.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "Engine/JsonPtr.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Engine/RequestAnswer.h"

namespace
{
const char* const kNullValue = "((NULL))";

struct XmlDocumentFree
{
    void operator()(IXML_Document* p) const { ixmlDocument_free(p); }
};
struct XmlStringFree
{
    void operator()(char* p) const { ixmlFreeDOMString(p); }
};

// Hands out a malloc'ed copy of sText; false when it cannot be allocated.
bool CopyOut(const char* sText, char** ppOut, int* piLength)
{
    size_t len = strlen(sText);
    char* p = static_cast<char*>(malloc(len + 1));
    if (!p)
        return false;
    memcpy(p, sText, len + 1);
    *ppOut = p;
    *piLength = static_cast<int>(len);
    return true;
}

// An element or attribute name that the XML printer may write as it is: a cleaned tag cannot
// hold anything but name characters, yet an XML name must not begin with a digit.
std::string XmlName(const char* sTag)
{
    if (*sTag >= '0' && *sTag <= '9')
        return std::string("_") + sTag;
    return sTag;
}

// Appends a new element named sName to pParent; null when it cannot be made.
IXML_Element* AppendElement(IXML_Element* pParent, const std::string& sName)
{
    IXML_Document* pDoc = ixmlNode_getOwnerDocument(reinterpret_cast<IXML_Node*>(pParent));
    IXML_Element* pElement = nullptr;
    if (!pDoc || ixmlDocument_createElementEx(pDoc, sName.c_str(), &pElement) != IXML_SUCCESS)
        return nullptr;
    if (ixmlNode_appendChild(reinterpret_cast<IXML_Node*>(pParent), reinterpret_cast<IXML_Node*>(pElement)) !=
        IXML_SUCCESS)
    {
        ixmlElement_free(pElement);
        return nullptr;
    }
    return pElement;
}
}  // namespace

bool ConvertJsonToXml(char** ppXml, int* piLength, const char* sJson)
{
    *ppXml = nullptr;
    *piLength = 0;
    if (!sJson)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "ConvertJsonToXml no JSON text");
        return false;
    }
    HX::JsonPtr pRoot(json_tokener_parse(sJson));
    if (!pRoot || !json_object_is_type(pRoot.get(), json_type_object))
    {
        // The text may be large or carry credentials: only its length is logged.
        HX::LoggerWrapper::GetInstance()->Write(1, "ConvertJsonToXml JSON text of %d bytes is not an object",
                                                int(strlen(sJson)));
        return false;
    }
    return ConvertJsonToXml(ppXml, piLength, pRoot.get());
}

bool ConvertJsonToXml(char** ppXml, int* piLength, json_object* pObject)
{
    *ppXml = nullptr;
    *piLength = 0;
    if (!pObject || !json_object_is_type(pObject, json_type_object))
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "ConvertJsonToXml no JSON object");
        return false;
    }
    IXML_Document* pRawDoc = nullptr;
    if (ixmlDocument_createDocumentEx(&pRawDoc) != IXML_SUCCESS)
        return false;
    std::unique_ptr<IXML_Document, XmlDocumentFree> pDoc(pRawDoc);
    IXML_Element* pRoot = nullptr;
    if (ixmlDocument_createElementEx(pDoc.get(), "root", &pRoot) != IXML_SUCCESS)
        return false;
    if (ixmlNode_appendChild(reinterpret_cast<IXML_Node*>(pDoc.get()), reinterpret_cast<IXML_Node*>(pRoot)) !=
        IXML_SUCCESS)
    {
        ixmlElement_free(pRoot);
        return false;
    }
    ConvertJsonToXml(pRoot, pObject);

    std::unique_ptr<char, XmlStringFree> sPrinted(ixmlPrintDocument(pDoc.get()));
    if (!sPrinted || !CopyOut(sPrinted.get(), ppXml, piLength))
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "ConvertJsonToXml cannot print the document");
        return false;
    }
    return true;
}

void AnswerJsonOrXml(json_object* pObject, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (sAnswerType == "xml")
    {
        char* pXml = nullptr;
        int iXml = 0;
        if (ConvertJsonToXml(&pXml, &iXml, pObject))
        {
            free(pAnswer);
            pAnswer = pXml;
            iAnswerLength = iXml;
            return;
        }
    }
    size_t iLength = 0;
    const char* sText = json_object_to_json_string_length(pObject, JSON_C_TO_STRING_PLAIN, &iLength);
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText, iLength, "json");
}

void ConvertJsonToXml(IXML_Element* pElement, json_object* pObject)
{
    if (!pElement || !pObject || !json_object_is_type(pObject, json_type_object))
        return;
    json_object_object_foreach(pObject, sKey, pValue)
    {
        ConvertJsonToXml(pElement, sKey, pValue);
    }
}

void ConvertJsonToXml(IXML_Element* pParent, const char* sName, json_object* pValue)
{
    if (!pParent)
        return;
    char sTag[HX_XML_TAG_SIZE];
    if (MakeXmlTag(sTag, sName) == 0)
    {
        // An empty name cannot be written as XML; the member is left out rather than breaking
        // the whole document.
        HX::LoggerWrapper::GetInstance()->Write(1, "ConvertJsonToXml member name without tag characters left out");
        return;
    }
    const std::string sXmlName = XmlName(sTag);

    switch (json_object_get_type(pValue))
    {
    case json_type_null:
        ixmlElement_setAttribute(pParent, sXmlName.c_str(), kNullValue);
        break;
    case json_type_object:
        if (IXML_Element* pElement = AppendElement(pParent, sXmlName))
            ConvertJsonToXml(pElement, pValue);
        break;
    case json_type_array:
        if (IXML_Element* pElement = AppendElement(pParent, sXmlName))
        {
            // Entries go under the singular of the tag ("devices" holds "device" elements). A
            // one-character tag has no singular, so its entries keep the tag itself.
            std::string sEntry(sTag);
            if (sEntry.size() > 1)
                sEntry.pop_back();
            size_t n = json_object_array_length(pValue);
            for (size_t i = 0; i < n; ++i)
                ConvertJsonToXml(pElement, sEntry.c_str(), json_object_array_get_idx(pValue, i));
        }
        break;
    default:
    {
        const char* sText = json_object_get_string(pValue);
        std::string sAscii = StringUtils::AsciiOnly(sText ? sText : "");
        ixmlElement_setAttribute(pParent, sXmlName.c_str(), sAscii.c_str());
        break;
    }
    }
}

int MakeXmlTag(char* sTag, const char* sName)
{
    int len = 0;
    for (const char* p = sName; p && *p && len < HX_XML_TAG_SIZE - 1; ++p)
    {
        char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            sTag[len++] = c;
    }
    sTag[len] = 0;
    return len;
}

bool ConvertXmlToJson(IXML_Node* pNode, char** ppJson, int* piLength)
{
    *ppJson = nullptr;
    *piLength = 0;
    if (pNode && ixmlNode_getNodeType(pNode) == eDOCUMENT_NODE)
        pNode = ixmlNode_getFirstChild(pNode);
    if (pNode && ixmlNode_getNodeName(pNode) && strcmp(ixmlNode_getNodeName(pNode), "root") == 0)
        pNode = ixmlNode_getFirstChild(pNode);

    HX::JsonPtr pObject(json_object_new_object());
    if (!pObject)
        return false;
    ConvertXmlToJson(pNode, pObject.get());
    const char* sText = json_object_to_json_string(pObject.get());
    return sText && CopyOut(sText, ppJson, piLength);
}

void ConvertXmlToJson(IXML_Node* pNode, json_object* pObject)
{
    if (!pObject || !json_object_is_type(pObject, json_type_object))
        return;
    int iCounter = 1;
    for (; pNode; pNode = ixmlNode_getNextSibling(pNode))
    {
        const char* sNodeName = ixmlNode_getNodeName(pNode);
        std::string sName = ValidJsonName(sNodeName ? sNodeName : "", iCounter, pObject);

        IXML_Node* pChild = ixmlNode_getFirstChild(pNode);
        if (!pChild)
            continue;
        const unsigned short eType = ixmlNode_getNodeType(pChild);
        const char* sValue = ixmlNode_getNodeValue(pChild);
        // A CDATA section is text as much as a text node is; taking it as an element would turn
        // its content into an empty object.
        if ((eType == eTEXT_NODE || eType == eCDATA_SECTION_NODE) && sValue)
        {
            json_object_object_add(pObject, sName.c_str(), json_object_new_string(sValue));
        }
        else
        {
            json_object* pLevel = json_object_new_object();
            ConvertXmlToJson(pChild, pLevel);
            json_object_object_add(pObject, sName.c_str(), pLevel);
        }
    }
}

std::string ValidJsonName(const char* sName, int& iCounter, json_object* pObject)
{
    std::string sBase(sName ? sName : "");
    std::string sResult = sBase;
    // Looking a composed name up again keeps a literal "a_1" sibling from being overwritten by
    // the second "a".
    while (json_object_object_get_ex(pObject, sResult.c_str(), nullptr))
        sResult = sBase + "_" + std::to_string(iCounter++);
    return sResult;
}
