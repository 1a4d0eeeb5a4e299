// Tokens, number conversions, character filters, replacing and escaping.
#include "StringUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <modp_b64.h>

#include "KolderRoot.h"

namespace
{
bool IsBlankTabCrLf(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAsciiUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsAsciiLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// printf into a stack buffer, growing to the heap only for results that do not fit.
std::string VFormat(const char* format, va_list args)
{
    char buf[512];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(buf, sizeof(buf), format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (size_t(n) < sizeof(buf))
        return std::string(buf, size_t(n));
    std::string out(size_t(n) + 1, '\0');
    vsnprintf(&out[0], out.size(), format, args);
    out.resize(size_t(n));
    return out;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = VFormat(format, args);
    va_end(args);
    return out;
}

// The value of a hexadecimal digit of either case, or -1.
int HexValue(char c)
{
    if (IsAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads text as sscanf "%x" into an unsigned int would (blanks, a sign and "0x" accepted; the low
// 32 bits kept). False when no digit was read.
bool ScanHex(const std::string& text, unsigned& value)
{
    const char* p = text.c_str();
    char* end = nullptr;
    unsigned long v = strtoul(p, &end, 16);
    if (end == p)
        return false;
    value = static_cast<unsigned>(v);
    return true;
}

// Makes every missing folder of a path on this machine (as "mkdir -p" would).
void MakeFolders(const std::string& sPath)
{
    for (size_t i = 1; i <= sPath.size(); ++i)
    {
        if (i == sPath.size() || sPath[i] == '/')
            mkdir(sPath.substr(0, i).c_str(), 0777);
    }
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Tokenising

std::string StringUtils::Tokenize(const std::string& s, std::string delimiters, unsigned& pos,
                                  bool whole)
{
    if (pos >= s.size())
        return std::string();
    size_t end;
    if (delimiters.empty())
        end = std::string::npos;  // nothing separates; also keeps a caller's loop from stalling
    else if (whole || delimiters.size() < 2)
        end = s.find(delimiters, pos);
    else
        end = s.find_first_of(delimiters, pos);
    if (end == std::string::npos)
        end = s.size();
    std::string token = s.substr(pos, end - pos);
    size_t step = (whole && !delimiters.empty()) ? delimiters.size() : 1;
    pos = static_cast<unsigned>(end + step);
    return token;
}

void StringUtils::Tokenize(const std::string& s, std::string delimiters,
                           std::vector<std::string>& out)
{
    if (delimiters.empty() || delimiters.size() > 3)
        return;
    const std::string text(s.c_str());
    size_t i = 0;
    while (i < text.size())
    {
        i = text.find_first_not_of(delimiters, i);
        if (i == std::string::npos)
            break;
        size_t end = text.find_first_of(delimiters, i);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(i, end - i));
        i = end;
    }
}

void StringUtils::Tokenize(const std::string& s, std::string delimiters,
                           std::deque<std::string>& out, bool front)
{
    unsigned pos = 0;
    for (;;)
    {
        std::string token = Tokenize(s, delimiters, pos, false);
        if (token.empty())
            break;
        if (front)
            out.push_front(token);
        else
            out.push_back(token);
    }
}

std::vector<std::string> StringUtils::Split(std::string s, std::string delimiters, bool skipEmpty)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size())
    {
        size_t end = s.find_first_of(delimiters, start);
        if (end == std::string::npos)
            end = s.size();
        if (!(skipEmpty && end == start))
            out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Numbers to text and back

std::string StringUtils::itos(int i)
{
    return Printf("%d", i);
}

std::string StringUtils::ltos(long l)
{
    return Printf("%ld", l);
}

std::string StringUtils::lltos(long long ll)
{
    std::ostringstream ss;
    ss << ll;
    return ss.str();
}

std::string StringUtils::i64tos(unsigned long long u)
{
    return Printf("%llu", u);
}

std::string StringUtils::itoh(int i)
{
    return Printf("%x", static_cast<unsigned>(i));
}

int StringUtils::HexDigitValue(char c)
{
    return HexValue(c);
}

int StringUtils::htoi(std::string s)
{
    unsigned v = 0;
    if (!ScanHex(s, v))
        return 0;
    return static_cast<int>(v);
}

double StringUtils::round(double value, int iDecimals)
{
    if (std::isnan(value))
        return value;
    const double dScale = std::pow(10.0, iDecimals);
    const double dScaled = value * dScale;
    // Rounded through 64 bits, so a meter reading of millions keeps its decimals. A scaled value
    // beyond that range (2^63, far above 2^53) has no fractional part left to round, and llround
    // has no defined result there: the value stands as it is.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!(dScaled > -kLimit && dScaled < kLimit))
        return value;
    return double(std::llround(dScaled)) / dScale;
}

int StringUtils::ReadListNumber(const std::string& s, char cMode)
{
    return cMode == 'h' ? htoi(s) : BoundedInt(s.c_str());
}

unsigned long long StringUtils::atoi64(const char* s)
{
    if (s == nullptr)
        return 0;
    unsigned long long v = 0;
    for (; IsAsciiDigit(*s); ++s)
    {
        unsigned d = unsigned(*s - '0');
        if (v > (ULLONG_MAX - d) / 10)
            return ULLONG_MAX;
        v = v * 10 + d;
    }
    return v;
}

std::string StringUtils::ftos(double value, int precision)
{
    if (precision < 0)
        return Printf("%f", value);
    return Printf("%.*f", precision, value);
}

char StringUtils::HexByte2Num(const char* p)
{
    if (p == nullptr)
        return 0;
    char two[3] = {p[0], p[0] != '\0' ? p[1] : '\0', '\0'};
    long v = strtol(two, nullptr, 16);
    return static_cast<char>(static_cast<signed char>(v & 0xff));
}

std::string StringUtils::Format(const char* format, ...)
{
    char buf[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    return std::string(buf, std::min(size_t(n), sizeof(buf) - 1));
}

std::string StringUtils::RepeatChar(char c, int n)
{
    return n > 0 ? std::string(size_t(n), c) : std::string();
}

int StringUtils::CalcChecksum(unsigned length, const char* data)
{
    int sum = 0;
    for (unsigned i = 0; i < length; ++i)
        sum += static_cast<signed char>(data[i]);
    return sum;
}

// ---------------------------------------------------------------------------------------------
// Case and character filters

std::string StringUtils::ToUpper(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        if (IsAsciiLower(c))
            c = char(c - 'a' + 'A');
    return out;
}

std::string StringUtils::ToLower(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        if (IsAsciiUpper(c))
            c = char(c - 'A' + 'a');
    return out;
}

std::string StringUtils::UpperAZ09Only(std::string s)
{
    std::string out;
    for (char c : s)
    {
        if (IsAsciiDigit(c) || IsAsciiUpper(c))
            out += c;
        else if (IsAsciiLower(c))
            out += char(c - 'a' + 'A');
    }
    return out;
}

std::string StringUtils::AZ09Only(std::string s, bool numbersOnly, bool stopAtOther)
{
    std::string out;
    for (char c : s)
    {
        if (IsAsciiDigit(c) || (!numbersOnly && (IsAsciiUpper(c) || IsAsciiLower(c))))
            out += c;
        else if (stopAtOther)
            break;
    }
    return out;
}

std::string StringUtils::AsciiOnly(std::string s)
{
    std::string out;
    for (char c : s)
    {
        signed char b = static_cast<signed char>(c);
        if (b >= 32 && b <= 126)
            out += c;
    }
    return out;
}

bool StringUtils::ContainsNonAscii(const std::string& s)
{
    for (char c : s)
    {
        signed char b = static_cast<signed char>(c);
        if (b < 32 || b == 127)  // bytes of 128 or more are negative here
            return true;
    }
    return false;
}

bool StringUtils::OnlyWhiteSpace(const char* s)
{
    if (s == nullptr)
        return true;
    for (; *s; ++s)
        if (!IsBlankTabCrLf(*s))
            return false;
    return true;
}

bool StringUtils::OnlyWhiteSpace(const std::string& s)
{
    return OnlyWhiteSpace(s.c_str());
}

std::string StringUtils::TrimSpaces(std::string& s)
{
    size_t first = 0;
    while (first < s.size() && IsBlankTabCrLf(s[first]))
        ++first;
    size_t last = s.size();
    while (last > first && IsBlankTabCrLf(s[last - 1]))
        --last;
    s = s.substr(first, last - first);
    return s;
}

void StringUtils::CleanXml(char* buffer)
{
    if (buffer == nullptr)
        return;
    static const char kKept[] = " \r\n\"\\|<>{}[]()?/_-=.,:;%&*@";
    for (char* p = buffer; *p; ++p)
    {
        char c = *p;
        if (IsAsciiDigit(c) || IsAsciiUpper(c) || IsAsciiLower(c) || strchr(kKept, c) != nullptr)
            continue;
        *p = ' ';
    }
}

// ---------------------------------------------------------------------------------------------
// Comparing and searching

bool StringUtils::StartsWith(const std::string& s, const std::string& prefix, bool ignoreCase)
{
    if (s.size() < prefix.size())
        return false;
    std::string head = s.substr(0, prefix.size());
    if (ignoreCase)
        return ToLower(head) == ToLower(prefix);
    return head == prefix;
}

bool StringUtils::EndsWith(const std::string& s, const std::string& suffix, bool ignoreCase)
{
    if (s.size() < suffix.size())
        return false;
    std::string tail = s.substr(s.size() - suffix.size());
    if (ignoreCase)
        return ToLower(tail) == ToLower(suffix);
    return tail == suffix;
}

int StringUtils::CompareNoCase(std::string a, std::string b)
{
    return strncasecmp(a.c_str(), b.c_str(), 256);
}

char* StringUtils::memfind(char* data, unsigned length, const char* pattern,
                           unsigned patternLength)
{
    if (patternLength > length)
        return nullptr;
    if (patternLength == 0)
        return data;
    return static_cast<char*>(memmem(data, length, pattern, patternLength));
}

// ---------------------------------------------------------------------------------------------
// Replacing

std::string StringUtils::Replace(std::string s, const std::string& find, const std::string& with)
{
    // An empty search text would match everywhere without ever advancing.
    if (find.empty())
        return s;
    std::string out;
    size_t from = 0;
    for (;;)
    {
        size_t at = s.find(find, from);
        if (at == std::string::npos)
            break;
        out.append(s, from, at - from);
        out += with;
        from = at + find.size();
    }
    if (from == 0)
        return s;
    out.append(s, from, std::string::npos);
    return out;
}

std::string StringUtils::Replace(std::string* s, const std::string& find, const std::string& with)
{
    if (s == nullptr)
        return std::string();
    *s = Replace(*s, find, with);
    return *s;
}

bool StringUtils::Replace(std::string sourceFile, std::string destinationFile, std::string find,
                          std::string with)
{
    if (sourceFile.empty() || destinationFile.empty())
        return false;
    const std::string src = KolderRoot::Path(sourceFile);
    const std::string dst = KolderRoot::Path(destinationFile);

    FILE* in = fopen(src.c_str(), "rb");
    if (in == nullptr)
        return false;
    std::string content;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), in)) > 0)
        content.append(buf, n);
    struct stat st {};
    bool haveMode = fstat(fileno(in), &st) == 0;
    fclose(in);

    // The file is taken as a text: it ends at its first zero byte.
    std::string text = Replace(std::string(content.c_str()), find, with);

    size_t slash = dst.rfind('/');
    if (slash != std::string::npos && slash > 0)
        MakeFolders(dst.substr(0, slash));

    FILE* out = fopen(dst.c_str(), "wb");
    if (out == nullptr)
        return false;
    size_t written = fwrite(text.data(), 1, text.size(), out);
    bool ok = written == text.size();
    ok = (fclose(out) == 0) && ok;
    if (!ok)
        return false;
    if (haveMode)
        chmod(dst.c_str(), st.st_mode & 07777);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Escaping and encoding

std::string StringUtils::Escape(std::string s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
    {
        unsigned char b = static_cast<unsigned char>(c);
        if (b >= 32 && b <= 126)
            out += c;
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += Printf("\\%x", unsigned(b));
    }
    return out;
}

std::string StringUtils::UnEscape(std::string s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size())
    {
        char c = s[i];
        if (c != '\\' || i + 1 == s.size())
        {
            out += c;
            ++i;
            continue;
        }
        char e = s[i + 1];
        switch (e)
        {
        case '\\': out += '\\'; i += 2; continue;
        case 't': out += '\t'; i += 2; continue;
        case 'r': out += '\r'; i += 2; continue;
        case 'n': out += '\n'; i += 2; continue;
        default: break;
        }
        // A hexadecimal escape takes the next two characters, digits or not; one that holds no
        // digit adds nothing.
        std::string two = s.substr(i + 1, 2);
        unsigned v = 0;
        if (ScanHex(std::string(two.c_str()), v))
            out += static_cast<char>(v & 0xff);
        i += 1 + two.size();
    }
    return out;
}

std::string StringUtils::EscapeChars(std::string s)
{
    // An escaped backslash is parked behind a marker so that "\\t" and "\\n" are not read as
    // a tab or a line feed.
    static const std::string kMarker = "~\t`";
    s = Replace(s, "\\\\", kMarker);
    s = Replace(s, "\\t", "\t");
    s = Replace(s, "\\n", "\n");
    s = Replace(s, kMarker, "\\");

    std::string out;
    size_t i = 0;
    for (;;)
    {
        size_t at = s.find("\\x", i);
        if (at == std::string::npos)
            break;
        out.append(s, i, at - i);
        size_t j = at + 2;
        size_t digitsEnd = j;
        while (digitsEnd < s.size() && digitsEnd < j + 2 &&
               (IsAsciiDigit(s[digitsEnd]) || (s[digitsEnd] >= 'a' && s[digitsEnd] <= 'f')))
            ++digitsEnd;
        if (digitsEnd > j)  // "\x" without a digit adds nothing
            out += static_cast<char>(strtoul(s.substr(j, digitsEnd - j).c_str(), nullptr, 16));
        i = digitsEnd;
    }
    out.append(s, i, std::string::npos);
    return out;
}

std::string StringUtils::jsonEscape(std::string s)
{
    TrimSpaces(s);
    s = Replace(s, "\\", "\\\\");
    s = Replace(s, "\t", "\\t");
    s = Replace(s, "\r", "\\r");
    s = Replace(s, "\n", "\\n");
    s = Replace(s, "\"", "\\\"");
    return s;
}

std::string StringUtils::SQLEscape(std::string s, bool doubleInner)
{
    const std::string text(s.c_str());
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '\'')
            out += "\\'";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += (doubleInner && i + 1 < text.size()) ? "\\\\\\\\" : "\\\\";
        else
            out += c;
    }
    return out;
}

std::string StringUtils::BashPatternEscape(std::string s, std::string keep)
{
    std::string special = "\\?*[],";
    for (char k : keep)
        special.erase(std::remove(special.begin(), special.end(), k), special.end());
    std::string out;
    for (char c : s)
    {
        if (special.find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string StringUtils::HtmlEscape(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string StringUtils::URLEncode(const std::string& s, const char* sSafe)
{
    std::string out;
    out.reserve(s.size() * 3);
    for (char c : s)
    {
        if (IsAsciiDigit(c) || IsAsciiUpper(c) || IsAsciiLower(c) || (c != '\0' && strchr(sSafe, c) != nullptr))
            out += c;
        else
            out += Printf("%%%02X", unsigned(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string StringUtils::URLDecode(std::string s)
{
    const std::string text(s.c_str());
    std::string out;
    size_t i = 0;
    while (i < text.size())
    {
        char c = text[i];
        if (c == '+')
        {
            out += ' ';
            ++i;
        }
        else if (c == '%')
        {
            if (i + 1 >= text.size())
                break;
            int hi = HexValue(text[i + 1]);
            int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
            {
                fprintf(stderr,
                        "Invalid string passed (found %% followed by something which is not a hex "
                        "digit) to URLDecode: %s\n",
                        text.c_str());
                i += 2;
                continue;
            }
            char b = static_cast<char>(hi * 16 + lo);
            if (b == '\0')
                break;  // the decoded text ends at a zero byte
            out += b;
            i += 3;
        }
        else
        {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string StringUtils::Base64Decode(const char* s)
{
    if (s == nullptr)
        return std::string();
    size_t len = strlen(s);
    std::string out(modp_b64_decode_len(len) + 1, '\0');
    size_t n = modp_b64_decode(&out[0], s, len);
    if (n == size_t(-1))
        return std::string();
    out.resize(n);
    return out;
}

std::string StringUtils::XOR(std::string s, std::string key)
{
    if (key.empty())
        return s;
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>(s[i] ^ key[i % key.size()]);
    return s;
}

int StringUtils::BoundedInt(const char* s, int iMin, int iMax)
{
    long long n = 0;
    if (s)
    {
        errno = 0;
        n = strtoll(s, nullptr, 10);  // saturates at the long long limits (ERANGE) instead of wrapping
    }
    return int(std::min<long long>(std::max<long long>(n, iMin), iMax));
}
