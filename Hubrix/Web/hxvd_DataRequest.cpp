// The "/data_request" parser: parameters from the query and the body into one list, the dispatcher
// call, the "xml" and "jsonmz" conversions and the HTTP answer.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"
#include "MZ.h"
#include "SecretMask.h"
#include "StringUtils.h"
#include "Web/JsonXmlConversion.h"
#include "Web/hxvd.h"
#include "Web/mongoose.h"

namespace
{
// Appends a malloc'd copy of sValue under sName; the list owns the copy.
void AppendParameter(HX::hxc* pList, const std::string& sName, const std::string& sValue, int iExtra)
{
    char* pValue = static_cast<char*>(malloc(sValue.size() + 1));
    if (!pValue)
        return;
    memcpy(pValue, sValue.data(), sValue.size());
    pValue[sValue.size()] = '\0';
    if (pList->Assign(pValue, -1, sName.c_str(), false, iExtra) < 0)
        free(pValue);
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

void parse_post_data(HX::hxc* pList, const mg_request_info* pRequest)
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
    const std::string sBody(pRequest->post_data, size_t(pRequest->post_data_len));
    // The pairs are logged with secrets masked; a "Value" is a secret when the request's
    // "Variable", in the body or in the query, names one.
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    const bool bLogPairs = pLog->LogLevel(35);
    const bool bSecretVariable = bLogPairs && (SecretMask::NamesSecretVariable(sBody) ||
                                               (pRequest->query && SecretMask::NamesSecretVariable(pRequest->query)));
    for (const std::string& sPiece : StringUtils::Split(sBody, "&", false))
    {
        std::string sName = sPiece;
        std::string sValue;
        size_t iEq = sPiece.find('=');
        if (iEq != std::string::npos)
        {
            sName = sPiece.substr(0, iEq);
            size_t iEnd = sPiece.find('=', iEq + 1);
            sValue = sPiece.substr(iEq + 1, iEnd == std::string::npos ? std::string::npos : iEnd - iEq - 1);
        }
        sName = StringUtils::URLDecode(sName);
        sValue = StringUtils::URLDecode(sValue);
        AppendParameter(pList, sName, sValue, int(sValue.size()));
        if (bLogPairs)
            pLog->Write(35, "parse_post_data parameter %s = %s", sName.c_str(),
                        SecretMask::MaskValue(sName, sValue, bSecretVariable).c_str());
    }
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
    HX::hxc listParameters(pEngine ? &pEngine->m_mutexVariable : nullptr, false, 5);
    const size_t iTargetLen = strlen(sTarget);
    std::string sQuery = iTargetLen > 14 ? std::string(sTarget + 14) : std::string();

    if (pRequest && pRequest->post_data && pRequest->post_data_len)
    {
        bool bUrlBody = false;
        for (int i = 0; i < pRequest->header_count && !bUrlBody; ++i)
            bUrlBody = pRequest->headers[i].value && strstr(pRequest->headers[i].value, "name=\"url\"");
        if (bUrlBody)
            AppendParameter(&listParameters, "url", std::string(pRequest->post_data, size_t(pRequest->post_data_len)),
                            pRequest->post_data_len);
        else
            parse_post_data(&listParameters, pRequest);
        // "/data_request?" with nothing after it reads the body's pairs again as its query.
        if (sQuery.empty() && strcmp(sTarget, "/data_request") != 0)
            sQuery.assign(pRequest->post_data, size_t(pRequest->post_data_len));
    }

    std::string sId, sParameters, sInputFormat, sOutputFormat;
    for (const std::string& sPiece : StringUtils::Split(sQuery, "&", false))
    {
        size_t iEq = sPiece.find('=');
        if (iEq == std::string::npos || iEq + 1 >= sPiece.size())
            continue;
        const std::string sName = sPiece.substr(0, iEq);
        const std::string sValue = sPiece.substr(iEq + 1);
        if (sName == "id")
            sId = sValue;
        else if (sName == "parameters")
            sParameters = sValue;
        else if (sName == "input_format")
            sInputFormat = sValue;
        else if (sName == "output_format")
            sOutputFormat = sValue;
        else
            AppendParameter(&listParameters, sName, StringUtils::URLDecode(sValue), -1);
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

    const std::string sRequestedFormat = sOutputFormat;
    std::string sType = sOutputFormat;
    char* pAnswer = nullptr;
    int iAnswerLength = 0;
    int iResult = -1;
    if (pEngine && !pEngine->m_bQuit &&
        pEngine->HandleRequest(sId, sParameters.c_str(), &listParameters, sInputFormat.c_str(), pAnswer, iAnswerLength,
                               sType, pConnection, pRequest) != 0)
    {
        if (pAnswer && sRequestedFormat == "xml" && sType == "json")
        {
            void* pMem = hxvd_heap_end();
            pLog->Write(10, "hxvd_get_info_data_request converting to xml %s pMem %p/%d diff: %d", sLogTarget.c_str(), pMem,
                        int(reinterpret_cast<intptr_t>(pMem)), hxvd_heap_growth(pMem));
            const std::string sJson(pAnswer, size_t(iAnswerLength));
            char* pXml = nullptr;
            int iXmlLength = 0;
            // An answer that is not a JSON object stays as it is.
            if (ConvertJsonToXml(&pXml, &iXmlLength, sJson.c_str()))
            {
                free(pAnswer);
                pAnswer = pXml;
                iAnswerLength = iXmlLength;
                sType = "xml";
            }
        }
        else if (pAnswer && sRequestedFormat == "jsonmz" && (sType == "json" || sType == "text"))
        {
            void* pMem = hxvd_heap_end();
            pLog->Write(10, "hxvd_get_info_data_request converting to jsonc %s pMem %p/%d diff: %d", sLogTarget.c_str(), pMem,
                        int(reinterpret_cast<intptr_t>(pMem)), hxvd_heap_growth(pMem));
            int iCompressedLength = 0;
            unsigned char* pCompressed =
                MZ::Compress(reinterpret_cast<unsigned char*>(pAnswer), iAnswerLength, &iCompressedLength);
            if (pCompressed)
            {
                free(pAnswer);
                pAnswer = reinterpret_cast<char*>(pCompressed);
                iAnswerLength = iCompressedLength;
                sType = "jsonmz";
            }
        }

        void* pMem = hxvd_heap_end();
        pLog->Write(10, "hxvd_get_info_data_request creating file buffer %s pMem %p/%d diff: %d", sLogTarget.c_str(), pMem,
                    int(reinterpret_cast<intptr_t>(pMem)), hxvd_heap_growth(pMem));
        if (pAnswer)
        {
            mg_printf(pConnection, "HTTP/1.1 200 OK\r\ncontent-Type: %s\r\n\r\n", ContentType(sType).c_str());
            mg_write(pConnection, pAnswer, iAnswerLength);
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
