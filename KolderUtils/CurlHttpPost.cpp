// The form-add interface is the one the uploads were written for; libcurl marks it as superseded.
#define CURL_DISABLE_DEPRECATION 1

#include "CurlHttpPost.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace curl
{
CurlHttpPost::CurlHttpPost() : m_pFirst(nullptr), m_pLast(nullptr) {}

CurlHttpPost::~CurlHttpPost()
{
    if (m_pFirst)
        curl_formfree(m_pFirst);
}

CurlHttpPost::Arg CurlHttpPost::text(CurlFormOpt opt, const std::string& s)
{
    return Arg{opt, Arg::Text, &s, nullptr, 0};
}

CurlFormCode CurlHttpPost::add(CurlFormOpt o1, const std::string& s1)
{
    return addArgs({text(o1, s1)});
}

CurlFormCode CurlHttpPost::add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const std::string& s2)
{
    return addArgs({text(o1, s1), text(o2, s2)});
}

CurlFormCode CurlHttpPost::add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const std::string& s2,
                               CurlFormOpt o3, const std::string& s3)
{
    return addArgs({text(o1, s1), text(o2, s2), text(o3, s3)});
}

CurlFormCode CurlHttpPost::add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const std::string& s2,
                               CurlFormOpt o3, const std::string& s3, CurlFormOpt o4, const std::string& s4)
{
    return addArgs({text(o1, s1), text(o2, s2), text(o3, s3), text(o4, s4)});
}

CurlFormCode CurlHttpPost::add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const std::string& s2,
                               CurlFormOpt o3, const std::string& s3, CurlFormOpt o4, const std::string& s4,
                               CurlFormOpt o5, const std::string& s5)
{
    return addArgs({text(o1, s1), text(o2, s2), text(o3, s3), text(o4, s4), text(o5, s5)});
}

CurlFormCode CurlHttpPost::add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const char* pData,
                               CurlFormOpt o3, unsigned int uNumber)
{
    return addArgs({text(o1, s1), Arg{o2, Arg::Buffer, nullptr, pData, 0},
                    Arg{o3, Arg::Number, nullptr, nullptr, uNumber}});
}

CurlFormCode CurlHttpPost::addArgs(const std::vector<Arg>& args)
{
    // The arguments end at the first option libcurl does not get from us.
    size_t nUsed = 0;
    while (nUsed < args.size() && toOldOpt(args[nUsed].opt) != CURLFORM_END)
        ++nUsed;

    // libcurl copies as many contents bytes as the length says: a length read from a text may not
    // reach past the contents text of the same call.
    size_t nContentsText = SIZE_MAX;
    for (size_t i = 0; i < nUsed; ++i)
        if (args[i].opt == CurlFormOptCopyContents && args[i].kind == Arg::Text)
            nContentsText = args[i].pText->size();

    // Handed over as one array, so that each value reaches libcurl in the form it reads it in
    // (a length travels in the pointer field, as libcurl's arrays carry it).
    std::vector<curl_forms> forms;
    for (size_t i = 0; i < nUsed; ++i)
    {
        const Arg& a = args[i];
        curl_forms f;
        f.option = static_cast<CURLformoption>(toOldOpt(a.opt));
        if (a.opt == CurlFormOptContentsLength)
        {
            size_t n = 0;
            if (a.kind == Arg::Number)
                n = a.uNumber;
            else if (a.kind == Arg::Text)
            {
                errno = 0;
                char* pEnd = nullptr;
                unsigned long long ull = std::strtoull(a.pText->c_str(), &pEnd, 10);
                n = (errno == 0 && pEnd != a.pText->c_str() && ull <= SIZE_MAX) ? static_cast<size_t>(ull) : 0;
                if (n > nContentsText)
                    n = nContentsText;
            }
            else
                return CurlFormCodeUnknownOption;
            f.value = reinterpret_cast<const char*>(static_cast<uintptr_t>(n));
        }
        else
        {
            if (a.kind == Arg::Number)
                return CurlFormCodeUnknownOption;
            f.value = a.kind == Arg::Text ? a.pText->c_str() : a.pData;
        }
        forms.push_back(f);
    }
    curl_forms end;
    end.option = CURLFORM_END;
    end.value = nullptr;
    forms.push_back(end);

    return convertCode(curl_formadd(&m_pFirst, &m_pLast, CURLFORM_ARRAY, forms.data(), CURLFORM_END));
}

int CurlHttpPost::toOldOpt(CurlFormOpt opt)
{
    switch (opt)
    {
        case CurlFormOptCopyName: return CURLFORM_COPYNAME;
        case CurlFormOptCopyContents: return CURLFORM_COPYCONTENTS;
        case CurlFormOptContentsLength: return CURLFORM_CONTENTSLENGTH;
        default: return CURLFORM_END;
    }
}

CurlFormOpt CurlHttpPost::convertOpt(int iCurlOpt)
{
    switch (iCurlOpt)
    {
        case CURLFORM_COPYNAME: return CurlFormOptCopyName;
        case CURLFORM_COPYCONTENTS: return CurlFormOptCopyContents;
        case CURLFORM_CONTENTSLENGTH: return CurlFormOptContentsLength;
        default: return CurlFormOptEnd;
    }
}

CurlFormCode CurlHttpPost::convertCode(int iCurlCode)
{
    if (iCurlCode >= 0 && iCurlCode <= 7)
        return static_cast<CurlFormCode>(iCurlCode);
    return CurlFormCodeOther;
}
}  // namespace curl
