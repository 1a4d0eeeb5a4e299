// The "/data_request" parser: parameters from the query and the body into one list, the dispatcher
// call, the "xml" and "jsonmz" conversions and the HTTP answer.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "MZ.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Web/JsonXmlConversion.h"
#include "Engine/RequestAnswer.h"
#include "Web/SharedAnswers.h"
#include "Web/hxvd.h"
#include "Web/mongoose.h"

namespace
{
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// URL-decodes iLength bytes at p into pOut (room for iLength bytes and a terminator) as
// StringUtils::URLDecode does: "+" a blank, "%hh" its byte, a "%" without two digits skips itself
// and the next character, and the text ends at a zero byte, escaped or not. Returns the length;
// *pbNul (when given) is set when the text was ended by a zero byte with more bytes after it.
size_t DecodeInto(const char* p, size_t iLength, char* pOut, bool* pbNul = nullptr)
{
    const char* pEnd = static_cast<const char*>(memchr(p, '\0', iLength));
    if (pEnd && pbNul)
        *pbNul = true;
    if (!pEnd)
        pEnd = p + iLength;
    size_t o = 0;
    while (p < pEnd)
    {
        if (*p == '+')
        {
            pOut[o++] = ' ';
            ++p;
        }
        else if (*p == '%')
        {
            if (p + 1 >= pEnd)
                break;
            int hi = HexValue(p[1]);
            int lo = p + 2 < pEnd ? HexValue(p[2]) : -1;
            if (hi < 0 || lo < 0)
            {
                p += 2;
                continue;
            }
            char b = static_cast<char>(hi * 16 + lo);
            if (b == '\0')
            {
                if (pbNul)
                    *pbNul = true;
                break;
            }
            pOut[o++] = b;
            p += 3;
        }
        else
            pOut[o++] = *p++;
    }
    pOut[o] = '\0';
    return o;
}

std::string Decoded(const char* p, size_t iLength)
{
    std::string s(iLength, '\0');
    s.resize(DecodeInto(p, iLength, &s[0]));
    return s;
}

// Appends iLength bytes at p (URL-decoded when bDecode) under sName. The value is the one copy
// the list owns: a large body is never copied whole on its way into the list. iExtra < -1 asks
// for the value's length as the extra int. Returns the stored value, or null. A decoded value that
// a zero byte cut short names its parameter in *psNul (the first one only).
const char* AppendParameter(HX::hxc* pList, const std::string& sName, const char* p, size_t iLength, bool bDecode,
                            int iExtra, std::string* psNul = nullptr)
{
    char* pValue = static_cast<char*>(malloc(iLength + 1));
    if (!pValue)
        return nullptr;
    size_t iValueLength = iLength;
    bool bNul = false;
    if (bDecode)
        iValueLength = DecodeInto(p, iLength, pValue, &bNul);
    else
    {
        memcpy(pValue, p, iLength);
        pValue[iLength] = '\0';
    }
    if (bNul && psNul && psNul->empty())
        *psNul = sName;
    if (pList->Assign(pValue, -1, sName.c_str(), false, iExtra < -1 ? int(iValueLength) : iExtra) < 0)
    {
        free(pValue);
        return nullptr;
    }
    return pValue;
}

// Calls fn(piece, length) for every piece of iLength bytes at p split at "&" (empty pieces too).
template <typename Fn>
void ForEachPiece(const char* p, size_t iLength, Fn fn)
{
    const char* pEnd = p + iLength;
    while (true)
    {
        const char* pAmp = static_cast<const char*>(memchr(p, '&', size_t(pEnd - p)));
        const char* pPieceEnd = pAmp ? pAmp : pEnd;
        fn(p, size_t(pPieceEnd - p));
        if (!pAmp)
            break;
        p = pAmp + 1;
    }
}

// The content type sent for an answer type.
std::string ContentType(const std::string& sType)
{
    if (sType == "json")
        return "application/json";
    if (sType == "xml")
        return "text/xml";
    if (sType == "text")
        return "text/plain";
    if (sType == "html")
        return "text/html";
    return sType;
}
}  // namespace

void parse_post_data(HX::hxc* pList, const mg_request_info* pRequest, std::string* psNul)
{
    if (!pRequest || !pRequest->post_data || !pRequest->post_data_len)
    {
        HX::LoggerWrapper::GetInstance()->Write(2, "parse_post_data request_info %p, post_data %p, post_data_len %d",
                                                static_cast<const void*>(pRequest),
                                                pRequest ? static_cast<const void*>(pRequest->post_data) : nullptr,
                                                pRequest ? pRequest->post_data_len : -1);
        return;
    }
    // "add_alert" reads its own body.
    if (pRequest->query && strstr(pRequest->query, "add_alert"))
        return;
    // The pairs are logged with secrets masked; a "Value" is a secret when the request's
    // "Variable", in the body or in the query, names one.
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    const bool bLogPairs = pLog->LogLevel(35);
    const std::string_view sBody(pRequest->post_data, size_t(pRequest->post_data_len));
    const bool bSecretVariable = bLogPairs && (SecretMask::NamesSecretVariable(sBody) ||
                                               (pRequest->query && SecretMask::NamesSecretVariable(pRequest->query)));
    // Read in place: each value is decoded straight into the copy the list keeps.
    ForEachPiece(pRequest->post_data, size_t(pRequest->post_data_len), [&](const char* p, size_t iLength) {
        const char* pEq = static_cast<const char*>(memchr(p, '=', iLength));
        std::string sName = Decoded(p, pEq ? size_t(pEq - p) : iLength);
        const char* pValue = "";
        size_t iValueLength = 0;
        if (pEq)
        {
            pValue = pEq + 1;
            const char* pEnd = p + iLength;
            const char* pEq2 = static_cast<const char*>(memchr(pValue, '=', size_t(pEnd - pValue)));
            iValueLength = size_t((pEq2 ? pEq2 : pEnd) - pValue);
        }
        const char* pStored = AppendParameter(pList, sName, pValue, iValueLength, true, -2, psNul);
        if (bLogPairs)
            pLog->Write(35, "parse_post_data parameter %s = %s", sName.c_str(),
                        SecretMask::MaskValue(sName, pStored ? pStored : "", bSecretVariable).c_str());
    });
}

int hxvd_get_info_data_request(const char* sTarget, mg_connection* pConnection, const mg_request_info* pRequest)
{
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    // The target goes into the log lines with its secrets masked (see SecretMask).
    const bool bHasBody = pRequest && pRequest->post_data && pRequest->post_data_len > 0;
    const std::string sLogTarget =
        pLog->LogLevel(10) || pLog->LogLevel(12)
            ? SecretMask::MaskTarget(sTarget, bHasBody ? std::string_view(pRequest->post_data,
                                                                          size_t(pRequest->post_data_len))
                                                       : std::string_view())
            : std::string();
    void* pMemStart = hxvd_heap_end();
    const int iGrowthStart = hxvd_heap_growth(pMemStart);
    pLog->Write(12, "hxvd_get_info_data_request starting %s pMem %p/%d diff: %d", sLogTarget.c_str(), pMemStart,
                int(reinterpret_cast<intptr_t>(pMemStart)), iGrowthStart);

    HX::JobHandler_Hubrix* pEngine = g_pJobHandler_Hubrix;
    // The list is bound to "Variable" once it is handed to the handler; while it is filled here no
    // other thread can see it, so the appends need not take that lock from other requests.
    HX::hxc listParameters(nullptr, false, 5);
    const size_t iTargetLen = strlen(sTarget);
    // The query is read where it lies: in the target, or (see below) in the body.
    const char* pQuery = iTargetLen > 14 ? sTarget + 14 : "";
    size_t iQueryLength = iTargetLen > 14 ? iTargetLen - 14 : 0;

    // Only a request that carries a body (the server hands over none for a GET) has body parameters.
    const bool bBody = pRequest && pRequest->post_data && pRequest->post_data_len > 0;
    bool bUrlBody = false;
    if (bBody)
    {
        for (int i = 0; i < pRequest->header_count && !bUrlBody; ++i)
            bUrlBody = pRequest->headers[i].value && strstr(pRequest->headers[i].value, "name=\"url\"");
        // "/data_request?" with nothing after it reads the body's pairs again as its query.
        if (iQueryLength == 0 && strcmp(sTarget, "/data_request") != 0)
        {
            pQuery = pRequest->post_data;
            iQueryLength = size_t(pRequest->post_data_len);
        }
    }

    // The query's parameters come first, so a lookup by name finds what the client put in the
    // address: a body does not override it.
    std::string sId, sParameters, sInputFormat, sOutputFormat;
    // A value holding a zero byte would reach the handlers cut short there, and a handler that
    // stores it would store less than was sent: such a request is answered with the error form.
    std::string sNulParameter;
    ForEachPiece(pQuery, iQueryLength, [&](const char* p, size_t iLength) {
        const char* pEq = static_cast<const char*>(memchr(p, '=', iLength));
        if (!pEq || size_t(pEq - p) + 1 >= iLength)
            return;
        const std::string sName(p, size_t(pEq - p));
        const char* pValue = pEq + 1;
        const size_t iValueLength = iLength - size_t(pEq - p) - 1;
        if (sName == "id")
            sId.assign(pValue, iValueLength);
        else if (sName == "parameters")
            sParameters.assign(pValue, iValueLength);
        else if (sName == "input_format")
            sInputFormat.assign(pValue, iValueLength);
        else if (sName == "output_format")
            sOutputFormat.assign(pValue, iValueLength);
        else
            AppendParameter(&listParameters, sName, pValue, iValueLength, true, -1, &sNulParameter);
    });
    if (bBody)
    {
        if (bUrlBody)
            AppendParameter(&listParameters, "url", pRequest->post_data, size_t(pRequest->post_data_len), false,
                            pRequest->post_data_len);
        else
            parse_post_data(&listParameters, pRequest, &sNulParameter);
    }
    for (auto& field : {std::make_pair("id", &sId), std::make_pair("parameters", &sParameters),
                        std::make_pair("input_format", &sInputFormat), std::make_pair("output_format", &sOutputFormat)})
    {
        if (field.second->empty())
        {
            if (const char* sValue = static_cast<const char*>(listParameters.GetString(field.first)))
                *field.second = sValue;
        }
    }

    listParameters.m_pMutex = pEngine ? &pEngine->m_mutexVariable : nullptr;

    const std::string sRequestedFormat = sOutputFormat;
    std::string sType = sOutputFormat;
    char* pAnswer = nullptr;
    int iAnswerLength = 0;
    // An answer shared with other requests (the held user-data export), sent as it stands; it is
    // kept alive here until written, whatever changes meanwhile.
    std::shared_ptr<const std::string> pShared;
    int iResult = -1;
    // This thread holds no lock while the handler runs: it may share an answer's build with
    // concurrent requests of the same form.
    HX::SharedAnswers::ThreadScope sharing;
    auto RefuseNul = [&]() {
        pLog->Write(1, "hxvd_get_info_data_request %s: the value of %s holds a NUL byte", sId.c_str(),
                    sNulParameter.c_str());
        HX::SetRequestError(pAnswer, iAnswerLength, sType, HX::UserData::kRefusedNul);
        return true;
    };
    if (pEngine && !pEngine->m_bQuit &&
        (!sNulParameter.empty() ? RefuseNul()
                                : pEngine->HandleRequest(sId, sParameters.c_str(), &listParameters, sInputFormat.c_str(),
                                                         pAnswer, iAnswerLength, sType, pConnection, pRequest,
                                                         &pShared) != 0))
    {
        if (pShared)
        {
            free(pAnswer);
            pAnswer = nullptr;
            iAnswerLength = int(std::min<size_t>(pShared->size(), 0x7fffffff));
        }
        // The answer's bytes, wherever they are.
        auto Body = [&]() -> const char* { return pShared ? pShared->data() : pAnswer; };
        if (Body() && sRequestedFormat == "xml" && sType == "json")
        {
            void* pMem = hxvd_heap_end();
            pLog->Write(10, "hxvd_get_info_data_request converting to xml %s pMem %p/%d diff: %d", sLogTarget.c_str(), pMem,
                        int(reinterpret_cast<intptr_t>(pMem)), hxvd_heap_growth(pMem));
            const std::string sJson(Body(), size_t(iAnswerLength));
            char* pXml = nullptr;
            int iXmlLength = 0;
            // An answer that is not a JSON object stays as it is.
            if (ConvertJsonToXml(&pXml, &iXmlLength, sJson.c_str()))
            {
                free(pAnswer);
                pShared.reset();
                pAnswer = pXml;
                iAnswerLength = iXmlLength;
                sType = "xml";
            }
        }
        else if (Body() && sRequestedFormat == "jsonmz" && (sType == "json" || sType == "text"))
        {
            void* pMem = hxvd_heap_end();
            pLog->Write(10, "hxvd_get_info_data_request converting to jsonc %s pMem %p/%d diff: %d", sLogTarget.c_str(), pMem,
                        int(reinterpret_cast<intptr_t>(pMem)), hxvd_heap_growth(pMem));
            int iCompressedLength = 0;
            // Compress only reads its input.
            unsigned char* pCompressed = MZ::Compress(
                reinterpret_cast<unsigned char*>(const_cast<char*>(Body())), iAnswerLength, &iCompressedLength);
            if (pCompressed)
            {
                free(pAnswer);
                pShared.reset();
                pAnswer = reinterpret_cast<char*>(pCompressed);
                iAnswerLength = iCompressedLength;
                sType = "jsonmz";
            }
        }

        void* pMem = hxvd_heap_end();
        pLog->Write(10, "hxvd_get_info_data_request creating file buffer %s pMem %p/%d diff: %d", sLogTarget.c_str(), pMem,
                    int(reinterpret_cast<intptr_t>(pMem)), hxvd_heap_growth(pMem));
        if (Body())
        {
            // Head and answer leave in one write: a second, small write would wait for the
            // client's acknowledgement of the first (Nagle), and costs a call of its own. The
            // answer is written from where it lies, never copied behind the head.
            const std::string sHead = "HTTP/1.1 200 OK\r\ncontent-Type: " + ContentType(sType) + "\r\n\r\n";
            mg_write2(pConnection, sHead.data(), int(sHead.size()), Body(), std::max(iAnswerLength, 0));
        }
        else
            mg_printf(pConnection, "HTTP/1.1 200 OK\r\n\r\n");
        iResult = 0;
    }
    // A handler that declined may still have left an answer behind.
    free(pAnswer);
    listParameters.Free(true);

    void* pMemEnd = hxvd_heap_end();
    const int iGrowthEnd = hxvd_heap_growth(pMemEnd);
    pLog->Write(10, "hxvd_get_info_data_request done %s ret %d size %d pMem %p/%d diff: %d took %d info %p", sLogTarget.c_str(),
                iResult, iAnswerLength, pMemEnd, int(reinterpret_cast<intptr_t>(pMemEnd)), iGrowthEnd,
                iGrowthEnd - iGrowthStart, static_cast<void*>(nullptr));
    return iResult;
}
