// The masking rule for secrets: which names hold them, and the log forms of request texts.
#include "SecretMask.h"

#include <ctype.h>

#include <initializer_list>
#include <vector>

#include "StringUtils.h"

namespace
{
bool IsAlnum(char c)
{
    return isalnum(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c)
{
    return isdigit(static_cast<unsigned char>(c)) != 0;
}
bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// The lower-case words of a name (see the header); words of digits only are left out, so that
// "Key2" is the bare name "key" and "Password2" still holds "password".
std::vector<std::string> Words(std::string_view sName)
{
    std::vector<std::string> vectWords;
    std::string sWord;
    auto Flush = [&]() {
        bool bDigits = !sWord.empty();
        for (char c : sWord)
            bDigits = bDigits && IsDigit(c);
        if (!sWord.empty() && !bDigits)
            vectWords.push_back(sWord);
        sWord.clear();
    };
    for (size_t i = 0; i < sName.size(); ++i)
    {
        const char c = sName[i];
        if (!IsAlnum(c))
        {
            Flush();
            continue;
        }
        if (!sWord.empty())
        {
            const char prev = sName[i - 1];
            const bool bNextLower = i + 1 < sName.size() && IsLower(sName[i + 1]);
            if (IsDigit(c) != IsDigit(prev) || (IsLower(prev) && IsUpper(c)) ||
                (IsUpper(prev) && IsUpper(c) && bNextLower))
                Flush();
        }
        sWord += char(tolower(static_cast<unsigned char>(c)));
    }
    Flush();
    return vectWords;
}

bool OneOf(const std::string& s, std::initializer_list<const char*> list)
{
    for (const char* p : list)
        if (s == p)
            return true;
    return false;
}

bool ContainsOneOf(std::string_view s, std::initializer_list<const char*> list)
{
    for (const char* p : list)
        if (s.find(p) != std::string_view::npos)
            return true;
    return false;
}

std::string Decoded(std::string_view s)
{
    return StringUtils::URLDecode(std::string(s));
}

// ASCII lower case without a call into the C library (the locale cannot change the letters a
// name is judged by).
inline char LowerAscii(char c)
{
    return IsUpper(c) ? char(c - 'A' + 'a') : c;
}

// True when s begins with the (lower-case) text p, compared without regard to case.
bool StartsWithNoCase(std::string_view s, std::string_view p)
{
    if (s.size() < p.size())
        return false;
    for (size_t k = 0; k < p.size(); ++k)
        if (LowerAscii(s[k]) != p[k])
            return false;
    return true;
}

// True when s holds "pass", "pwd", "pin", "key", "secret", "token", "session", "code" or
// "credential", compared without regard to case. One pass that looks further only at the first
// letters of these: this runs for every member of every answer that shows stored values, so no
// copy and no library call.
bool HasSecretStem(std::string_view s)
{
    for (size_t i = 0; i < s.size(); ++i)
    {
        const std::string_view sRest = s.substr(i);
        switch (LowerAscii(s[i]))
        {
            case 'p':
                if (StartsWithNoCase(sRest, "pass") || StartsWithNoCase(sRest, "pwd") || StartsWithNoCase(sRest, "pin"))
                    return true;
                break;
            case 'k':
                if (StartsWithNoCase(sRest, "key"))
                    return true;
                break;
            case 's':
                if (StartsWithNoCase(sRest, "secret") || StartsWithNoCase(sRest, "session"))
                    return true;
                break;
            case 't':
                if (StartsWithNoCase(sRest, "token"))
                    return true;
                break;
            case 'c':
                if (StartsWithNoCase(sRest, "code") || StartsWithNoCase(sRest, "credential"))
                    return true;
                break;
            default:
                break;
        }
    }
    return false;
}
}  // namespace

bool SecretMask::IsSecretName(std::string_view sName)
{
    // Every rule below needs one of these letters in a row; most names have none and stop here.
    if (!HasSecretStem(sName))
        return false;

    const std::vector<std::string> vectWords = Words(sName);
    if (vectWords.empty())
        return false;
    for (const std::string& sWord : vectWords)
    {
        if (ContainsOneOf(sWord, {"password", "passwd", "passphrase", "passcode", "secret", "token", "credential",
                                  "pincode", "apikey"}) ||
            OneOf(sWord, {"pwd", "session", "sessionid"}))
            return true;
    }
    const std::string& sLast = vectWords.back();
    const bool bCompound = vectWords.size() > 1;
    if (OneOf(sLast, {"pass", "pin", "pins"}))
        return true;
    if (OneOf(sLast, {"key", "keys"}) && bCompound)
        return true;
    if (OneOf(sLast, {"code", "codes"}) && bCompound &&
        OneOf(vectWords[vectWords.size() - 2],
              {"pin", "access", "security", "master", "alarm", "disarm", "arm", "entry", "auth", "unlock", "pass"}))
        return true;
    return false;
}

std::string SecretMask::MaskStorageKeys(std::string_view sText)
{
    static constexpr std::string_view kMember = "\"Key\"";
    std::string sOut;
    size_t iFrom = 0;
    for (size_t iAt = sText.find(kMember); iAt != std::string_view::npos; iAt = sText.find(kMember, iFrom))
    {
        size_t i = iAt + kMember.size();
        while (i < sText.size() && (sText[i] == ' ' || sText[i] == '\t'))
            ++i;
        if (i >= sText.size() || sText[i] != ':')
        {
            sOut.append(sText.substr(iFrom, i - iFrom));
            iFrom = i;
            continue;
        }
        ++i;
        while (i < sText.size() && (sText[i] == ' ' || sText[i] == '\t'))
            ++i;
        if (i >= sText.size() || sText[i] != '"')
        {
            sOut.append(sText.substr(iFrom, i - iFrom));
            iFrom = i;
            continue;
        }
        // The value runs to its closing quote (escapes skipped), or to the end of a cut text.
        size_t iEnd = i + 1;
        while (iEnd < sText.size() && sText[iEnd] != '"')
            iEnd += sText[iEnd] == '\\' ? 2 : 1;
        sOut.append(sText.substr(iFrom, i + 1 - iFrom));
        sOut.append(kMask);
        sOut.push_back('"');
        iFrom = iEnd < sText.size() ? iEnd + 1 : sText.size();
    }
    sOut.append(sText.substr(iFrom));
    return sOut;
}

std::string SecretMask::MaskUrlCredentials(std::string_view sText)
{
    std::string sOut;
    size_t iDone = 0;
    size_t iScheme = sText.find("://");
    while (iScheme != std::string_view::npos)
    {
        const size_t iStart = iScheme + 3;
        // The authority ends where the path, query or fragment begins, or where the URL does.
        size_t iEnd = sText.find_first_of("/?#\\ \t\r\n\"'<>", iStart);
        if (iEnd == std::string_view::npos)
            iEnd = sText.size();
        const size_t iAt = sText.substr(iStart, iEnd - iStart).rfind('@');
        if (iAt != std::string_view::npos && iAt > 0)
        {
            sOut.append(sText.substr(iDone, iStart - iDone));
            sOut += kMask;
            iDone = iStart + iAt;
        }
        iScheme = sText.find("://", iEnd);
    }
    if (iDone == 0)
        return std::string(sText);
    sOut.append(sText.substr(iDone));
    return sOut;
}

std::string SecretMask::MaskValue(std::string_view sName, std::string_view sValue, bool bSecretVariable)
{
    if (IsSecretName(sName) || (bSecretVariable && sName == "Value"))
        return kMask;
    return MaskUrlCredentials(sValue);
}

bool SecretMask::NamesSecretVariable(std::string_view sPairs)
{
    // Searched without splitting: a body may be megabytes long.
    static constexpr std::string_view kName = "Variable=";
    for (size_t i = sPairs.find(kName); i != std::string_view::npos; i = sPairs.find(kName, i + 1))
    {
        if (i != 0 && sPairs[i - 1] != '&')
            continue;
        const size_t iValue = i + kName.size();
        size_t iEnd = sPairs.find('&', iValue);
        if (iEnd == std::string_view::npos)
            iEnd = sPairs.size();
        if (IsSecretName(Decoded(sPairs.substr(iValue, iEnd - iValue))))
            return true;
    }
    return false;
}

std::string SecretMask::MaskPairs(std::string_view sPairs, std::string_view sOther)
{
    const bool bSecretVariable = NamesSecretVariable(sPairs) || NamesSecretVariable(sOther);
    std::string sOut;
    sOut.reserve(sPairs.size());
    size_t iStart = 0;
    while (iStart <= sPairs.size())
    {
        size_t iEnd = sPairs.find('&', iStart);
        if (iEnd == std::string_view::npos)
            iEnd = sPairs.size();
        const std::string_view sPiece = sPairs.substr(iStart, iEnd - iStart);
        const size_t iEq = sPiece.find('=');
        if (iEq == std::string_view::npos)
        {
            const std::string sDecoded = Decoded(sPiece);
            const std::string sMasked = MaskUrlCredentials(sDecoded);
            sOut += sMasked == sDecoded ? std::string(sPiece) : sMasked;
        }
        else
        {
            const std::string_view sRawName = sPiece.substr(0, iEq);
            const std::string sDecoded = Decoded(sPiece.substr(iEq + 1));
            const std::string sMasked = MaskValue(Decoded(sRawName), sDecoded, bSecretVariable);
            sOut.append(sRawName);
            sOut += '=';
            // An unchanged value keeps its encoded form; a masked one is shown decoded.
            sOut += sMasked == sDecoded ? std::string(sPiece.substr(iEq + 1)) : sMasked;
        }
        if (iEnd < sPairs.size())
            sOut += '&';
        iStart = iEnd + 1;
    }
    return sOut;
}

std::string SecretMask::MaskTarget(std::string_view sTarget, std::string_view sBody)
{
    const size_t iQuery = sTarget.find('?');
    if (iQuery == std::string_view::npos)
        return MaskUrlCredentials(sTarget);
    return MaskUrlCredentials(sTarget.substr(0, iQuery)) + "?" + MaskPairs(sTarget.substr(iQuery + 1), sBody);
}
