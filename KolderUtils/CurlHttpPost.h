// curl::CurlHttpPost: owns a libcurl multipart form (for Curl::setHttpPost).
//
// Each add() appends one part from (option, value) pairs. The form must stay alive and unchanged
// until every request that uses it has ended.
#ifndef KOLDERUTILS_CURLHTTPPOST_H
#define KOLDERUTILS_CURLHTTPPOST_H

#include <string>
#include <vector>

struct curl_httppost;

namespace curl
{
// The option of one form argument.
enum CurlFormOpt : int
{
    CurlFormOptCopyName = 0,        // the part's name, copied
    CurlFormOptCopyContents = 1,    // the part's contents, copied
    CurlFormOptContentsLength = 2,  // the length of the contents in bytes
    CurlFormOptEnd = 3,             // end of the arguments
};

// The result of add(): 0 to 7 are libcurl's form-add results of the same number, 8 any other.
enum CurlFormCode : int
{
    CurlFormCodeOK = 0,
    CurlFormCodeMemory = 1,
    CurlFormCodeOptionTwice = 2,
    CurlFormCodeNull = 3,
    CurlFormCodeUnknownOption = 4,
    CurlFormCodeIncomplete = 5,
    CurlFormCodeIllegalArray = 6,
    CurlFormCodeDisabled = 7,
    CurlFormCodeOther = 8,
};

class CurlHttpPost
{
public:
    // Empty form.
    CurlHttpPost();
    // Frees the form; a form never added to is left alone.
    ~CurlHttpPost();
    CurlHttpPost(const CurlHttpPost&) = delete;
    CurlHttpPost& operator=(const CurlHttpPost&) = delete;

    // Adds one part from one to five (option, text) pairs, taken in order up to the first option
    // outside 0 to 2, which ends the list. A name or contents is the text's characters (contents
    // without a length end at the first zero byte). A length given as a text is its decimal
    // number, cut to the size of the contents text of the same call.
    CurlFormCode add(CurlFormOpt o1, const std::string& s1);
    CurlFormCode add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const std::string& s2);
    CurlFormCode add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const std::string& s2,
                     CurlFormOpt o3, const std::string& s3);
    CurlFormCode add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const std::string& s2,
                     CurlFormOpt o3, const std::string& s3, CurlFormOpt o4, const std::string& s4);
    CurlFormCode add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const std::string& s2,
                     CurlFormOpt o3, const std::string& s3, CurlFormOpt o4, const std::string& s4,
                     CurlFormOpt o5, const std::string& s5);
    // A part whose contents are a byte buffer with its length, e.g. (CopyName, "Data",
    // CopyContents, buffer, ContentsLength, size). pData must hold uNumber bytes. A number given
    // for a name or contents, or a buffer given as a length, is refused with
    // CurlFormCodeUnknownOption and nothing is added.
    CurlFormCode add(CurlFormOpt o1, const std::string& s1, CurlFormOpt o2, const char* pData,
                     CurlFormOpt o3, unsigned int uNumber);

    // CopyName -> CURLFORM_COPYNAME (1), CopyContents -> CURLFORM_COPYCONTENTS (4),
    // ContentsLength -> CURLFORM_CONTENTSLENGTH (6), any other -> CURLFORM_END (17).
    static int toOldOpt(CurlFormOpt opt);
    // The inverse: 1, 4, 6 to CopyName, CopyContents, ContentsLength; any other to End.
    static CurlFormOpt convertOpt(int iCurlOpt);
    // 0 to 7 unchanged, anything else CurlFormCodeOther.
    static CurlFormCode convertCode(int iCurlCode);

private:
    friend class Curl;

    // One (option, value) pair of an add() call.
    struct Arg
    {
        enum Kind
        {
            Text,
            Buffer,
            Number
        };
        CurlFormOpt opt;
        Kind kind;
        const std::string* pText;
        const char* pData;
        unsigned int uNumber;
    };
    static Arg text(CurlFormOpt opt, const std::string& s);
    CurlFormCode addArgs(const std::vector<Arg>& args);

    curl_httppost* m_pFirst;  // null while empty
    curl_httppost* m_pLast;   // null while empty
};
}  // namespace curl

#endif
