// StringUtils: the text helpers every component uses. Static functions only, no state.
//
// A text is a byte string (std::string) without an encoding. Where a function compares a byte with
// a range it takes the byte as signed 8-bit, so bytes 128 to 255 sort below every printable
// character. Functions that take a const char* stop at its first zero byte. Unless a function is
// said to work in place, its arguments are left alone and the result is a new text. Nothing here
// logs or throws: failures show in the result (empty text, 0, false or null).
//
// Times are local time of the controller (localtime_r/mktime, the zone from TZ); every "now" is
// read through KolderClock.
#ifndef KOLDERUTILS_STRINGUTILS_H
#define KOLDERUTILS_STRINGUTILS_H

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <climits>
#include <string>
#include <utility>
#include <vector>

class StringUtils
{
public:
    // A byte block that owns its bytes (allocated with new[]). Not copyable.
    class SelfDeletingDataBlock
    {
    public:
        SelfDeletingDataBlock() = default;
        ~SelfDeletingDataBlock();
        SelfDeletingDataBlock(const SelfDeletingDataBlock&) = delete;
        SelfDeletingDataBlock& operator=(const SelfDeletingDataBlock&) = delete;

        // Releases any block held, allocates size bytes (no block and a null pointer for 0),
        // sets m_dwSize to size. Returns true.
        bool Alloc(unsigned size);
        // Releases the block; m_dwSize becomes 0 and m_pBlock null.
        void Clear();

        uint32_t m_dwSize = 0;              // bytes in the block
        unsigned char* m_pBlock = nullptr;  // the bytes, or null when there is no block
    };

    StringUtils() = delete;

    // ---- Tokenising ----

    // Returns the token of s that starts at pos and moves pos past it and its delimiter. With
    // whole set, or a delimiter text shorter than 2 characters, the whole text delimiters ends
    // a token; otherwise any one of its characters does. Empty tokens come back as empty texts.
    // A token that runs to the end of s leaves pos at s.size() + 1; a delimiter that ends s
    // leaves it at s.size(). When pos >= s.size() the result is empty and pos is not moved.
    // An empty delimiters text separates nothing: the rest of s is the token.
    static std::string Tokenize(const std::string& s, std::string delimiters, unsigned& pos,
                                bool whole = false);
    // Appends the non-empty tokens of s (read up to its first zero byte) to out, which is not
    // cleared. Every character of delimiters separates; only sets of 1 to 3 characters are
    // accepted, any other appends nothing.
    static void Tokenize(const std::string& s, std::string delimiters,
                         std::vector<std::string>& out);
    // Takes tokens with the position form (from 0, whole false) up to the first empty one and
    // puts each at the front of out when front is set (reversing them), else at the back.
    static void Tokenize(const std::string& s, std::string delimiters, std::deque<std::string>& out,
                         bool front = false);
    // Splits s at every character of delimiters, keeping empty tokens unless skipEmpty. A
    // separator at the very end yields no trailing empty token; an empty s gives an empty list.
    static std::vector<std::string> Split(std::string s, std::string delimiters,
                                          bool skipEmpty = false);

    // ---- Numbers to text and back ----

    static std::string itos(int i);                  // "%d"
    static std::string ltos(long l);                 // "%ld"
    static std::string lltos(long long ll);          // decimal
    static std::string i64tos(unsigned long long u); // "%llu"
    // Lower-case hexadecimal without prefix; a negative value shows its 32-bit two's complement.
    static std::string itoh(int i);
    // Hexadecimal as sscanf "%x" reads it (leading blanks and "0x" accepted); 0 when no digit.
    static int htoi(std::string s);
    // The value of one hexadecimal digit of either case, or -1.
    static int HexDigitValue(char c);
    // The sixteen hexadecimal digits in lower case, each at its value: the one table that every
    // hex dump and encoder takes its digits from (async-signal-safe to read).
    static constexpr char kHexDigits[] = "0123456789abcdef";
    // The leading run of decimal digits as an unsigned 64-bit number: no sign, no blanks; null,
    // empty or no digits give 0; a run beyond the range gives the largest value.
    static unsigned long long atoi64(const char* s);
    // precision -1 gives "%f"; otherwise that many decimals. A negative precision other than
    // -1 is taken as -1.
    static std::string ftos(double value, int precision = -1);
    // The first two characters at p as hexadecimal (strtol base 16), as a signed 8-bit value.
    static char HexByte2Num(const char* p);
    // printf-style formatting; at most 4,095 characters, a longer result is cut.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The text, or "" for null (the engine's variable lookups answer null for a missing value).
    static std::string Text(const char* s) { return s ? s : ""; }
    // s, or sDefault for null (a text the caller may print or copy as it stands).
    static const char* Or(const char* s, const char* sDefault) { return s ? s : sDefault; }
    // n copies of c; empty for n <= 0.
    static std::string RepeatChar(char c, int n);
    // Sum of the length bytes at data, each as signed 8-bit.
    static int CalcChecksum(unsigned length, const char* data);

    // ---- Rounding and range lists ----

    // value rounded to iDecimals decimals, halves away from zero (2.345 with 2 gives 2.35, -2.5
    // with 0 gives -3). The scaled value is rounded in 64 bits; one beyond them has no fraction
    // left and the value comes back unchanged. NaN and infinities stay as they are.
    static double round(double value, int iDecimals);

    // True when the comma-separated list holds an item that matches value. Items in order: one
    // holding "-" matches when IsInRange does; "!" and a number matches every value but that
    // number; any item, read as a number from its start, matches that number (so a range also
    // matches its first bound, and "!4" reads as 0). cMode 'h' reads numbers as hexadecimal
    // (htoi), anything else as decimal (BoundedInt). For a value type narrower than the numbers
    // the "!" and equality tests compare the number's low bits (static_cast to T). An empty list
    // contains nothing. Used with 32-bit signed and 8-bit unsigned values.
    template <typename T>
    static bool IsValueContained(T value, const std::string& sList, char cMode)
    {
        std::vector<std::string> items;
        Tokenize(sList, ",", items);
        for (const std::string& sItem : items)
        {
            if (sItem.find('-') != std::string::npos && IsInRange(value, sItem, cMode))
                return true;
            if (sItem[0] == '!' && static_cast<T>(ReadListNumber(sItem.substr(1), cMode)) != value)
                return true;
            if (static_cast<T>(ReadListNumber(sItem, cMode)) == value)
                return true;
        }
        return false;
    }

    // True when value lies within the item "low-high" (both included), the bounds read as in
    // IsValueContained and compared in full.
    template <typename T>
    static bool IsInRange(T value, const std::string& sItem, char cMode)
    {
        const size_t iDash = sItem.find('-');
        const long long iLow = ReadListNumber(sItem.substr(0, iDash), cMode);
        const long long iHigh =
            ReadListNumber(iDash == std::string::npos ? std::string() : sItem.substr(iDash + 1), cMode);
        return iLow <= static_cast<long long>(value) && static_cast<long long>(value) <= iHigh;
    }

    // A number of a range list: hexadecimal with cMode 'h' (htoi), else decimal (BoundedInt).
    static int ReadListNumber(const std::string& s, char cMode);

    // ---- Case and character filters ----

    static std::string ToUpper(const std::string& s);  // only a-z change
    static std::string ToLower(const std::string& s);  // only A-Z change
    // Keeps 0-9 and A-Z, turns a-z into A-Z, drops everything else.
    static std::string UpperAZ09Only(std::string s);
    // Keeps 0-9, and A-Z/a-z unless numbersOnly. Any other byte is dropped, or ends the result
    // when stopAtOther.
    static std::string AZ09Only(std::string s, bool numbersOnly = false, bool stopAtOther = false);
    // Keeps the bytes 32 to 126.
    static std::string AsciiOnly(std::string s);
    // True when s holds a byte below 32, 127, or a byte of 128 or more.
    static bool ContainsNonAscii(const std::string& s);
    // True when every byte (up to the first zero byte) is a blank, tab, CR or LF; "" gives true.
    static bool OnlyWhiteSpace(const char* s);
    static bool OnlyWhiteSpace(const std::string& s);
    // In place: strips blanks, tabs, CRs and LFs from both ends of s; returns a copy of the result.
    static std::string TrimSpaces(std::string& s);
    // In place over the zero-terminated buffer: every byte outside A-Z a-z 0-9, blank, CR, LF and
    // " \ | < > { } [ ] ( ) ? / _ - = . , : ; % & * @ becomes a blank.
    static void CleanXml(char* buffer);

    // ---- Comparing and searching ----

    // False when s is shorter than prefix; otherwise compares the leading bytes, both lower-cased
    // when ignoreCase.
    static bool StartsWith(const std::string& s, const std::string& prefix, bool ignoreCase = false);
    static bool EndsWith(const std::string& s, const std::string& suffix, bool ignoreCase = false);
    // strcasecmp of the first 256 characters of each text (and up to a zero byte).
    static int CompareNoCase(std::string a, std::string b);
    // First occurrence of pattern in data, or null; an empty pattern is found at data.
    static char* memfind(char* data, unsigned length, const char* pattern, unsigned patternLength);

    // ---- Replacing ----

    // Every occurrence of find, left to right; inserted text is not searched again. An empty
    // find leaves the text unchanged.
    static std::string Replace(std::string s, const std::string& find, const std::string& with);
    // The same, changing *s in place; returns the new text (empty for a null s).
    static std::string Replace(std::string* s, const std::string& find, const std::string& with);
    // Writes sourceFile, read up to its first zero byte, with every occurrence of find replaced,
    // to destinationFile (its folder is made when missing), with the source's permission bits.
    // Both are the system's own paths (the process root goes in front). False when the source
    // cannot be read or the destination cannot be written in full.
    static bool Replace(std::string sourceFile, std::string destinationFile, std::string find,
                        std::string with);

    // ---- Escaping and encoding ----

    // Bytes 32-126 unchanged; tab, CR, LF as "\t" "\r" "\n"; others as "\" + "%x" of the byte.
    static std::string Escape(std::string s);
    // Reverses Escape: "\\" "\t" "\r" "\n", else "\" and two characters read as hexadecimal.
    static std::string UnEscape(std::string s);
    // Decodes "\\", "\t", "\n" and "\x" + up to two lower-case hex digits.
    static std::string EscapeChars(std::string s);
    // Trims (as TrimSpaces), then escapes backslash, tab, CR, LF and double quote for JSON.
    static std::string jsonEscape(std::string s);
    // Puts a backslash before ' " and \; with doubleInner a backslash that is not the last byte
    // becomes four backslashes. Reads s up to its first zero byte.
    static std::string SQLEscape(std::string s, bool doubleInner = false);
    // Backslash before each of \ ? * [ ] , except the characters listed in keep.
    static std::string BashPatternEscape(std::string s, std::string keep = "");
    // The bytes besides A-Z a-z 0-9 that URLEncode leaves as they are: the engine's own set, and
    // the unreserved set the cloud-storage services are signed and addressed with.
    static constexpr char kUrlSafeEngine[] = "'()*-./:_";
    static constexpr char kUrlSafeUnreserved[] = "-._~";
    // Percent-encodes (upper-case hex) every byte except A-Z a-z 0-9 and those of sSafe.
    static std::string URLEncode(const std::string& s, const char* sSafe = kUrlSafeEngine);
    // The text as it may stand in an HTML page, text or attribute: & < > " ' as character
    // references, every other byte unchanged.
    static std::string HtmlEscape(const std::string& s);
    // "+" becomes a blank, "%hh" its byte; stops at the first zero byte produced or read. A "%"
    // without two hex digits is reported on stderr and contributes nothing.
    static std::string URLDecode(std::string s);
    // Standard Base64 (RFC 4648, padded); null or undecodable input gives an empty text.
    static std::string Base64Decode(const char* s);
    // Each byte exclusive-or the key, repeated; an empty key leaves s unchanged.
    static std::string XOR(std::string s, std::string key);

    // ---- Time texts (local time) ----

    // t > 0: "YYYY-MM-DD hh:mm:ss"; otherwise "<Invalid date t>".
    static std::string SQLDateTime(long t);
    // t = 0 means now: "YYYY-MM-DD h:mm:ss" (hour without a leading zero).
    static std::string AsciiTime(long t = 0);
    // t = 0 means now: "h:mm" with h24, else "h:mmam" for hours 0-12 and "h:mmpm" for 13-23.
    static std::string HourMinute(long t = 0, bool h24 = false);
    // "Sun".."Sat" for 0..6 with flag false; any other day, or flag true, gives "".
    static std::string GetDow(int day, bool flag = false);
    // "h:mm:ss", "m:ss" or ":ss" depending on which leading parts are not 0.
    static std::string SecondsAsTime(int seconds);
    // "h:m:s", "m:s" or "s" (empty parts dropped) as seconds.
    static int TimeAsSeconds(std::string s);
    // Now as "MM/DD/YY h:mm:ss.mmm".
    static std::string PrecisionTime();
    // Milliseconds since 1970 of the system clock.
    static int64_t GetTimeInMiliSeconds();
    static std::string TimeInMiliSecondsToString();
    // mktime of the six fields stored as given (year from 1900, month from 0); -1 on failure.
    static time_t MakeTime(int year, int month, int day, int hour, int minute, int second);
    // Parses "YYYYMMDDhhmmss", "Y-M-D[ T+]h:m[:s]", "Y/M/D[ T]h:m[:s]" or fixed offsets
    // "YYYY-MM-DD hh:mm:ss" as local time; 0 when it cannot be parsed.
    static time_t SQLDateTime(std::string s);
    // Always 0.
    static time_t StringToDate(std::string s);

    // ---- Field parsing ----

    // The text after name="..." up to the next double quote; "" when either is missing.
    static std::string GetTag(std::string s, std::string name);
    // The token after a token equal to name (ignoring case) in a list like "a=1;b=2"; the search
    // ends with sDefault at the first empty token. delimiters null means ";= ".
    static std::string ParseValueFromString(std::string s, std::string name, std::string sDefault,
                                            const char* delimiters = nullptr);
    static int ParseIntFromString(std::string s, std::string name, int iDefault);
    // The leading decimal number of s as atoi reads it (spaces, a sign, digits), but clamped to
    // [iMin, iMax] instead of wrapping; 0 (clamped) for null or no digits.
    static int BoundedInt(const char* s, int iMin = INT_MIN, int iMax = INT_MAX);
    // "host:port" into address and port; port is defaultPort when nothing follows the ":".
    static void AddressAndPortFromString(std::string s, int defaultPort, std::string& address,
                                         int& port);
    // The url up to the first "/" after an optional http:// or https:// scheme; "" for null.
    static std::string BaseUrl(const char* url);
    // "Name 12" gives "Name" and 12, true; otherwise base is s, number 0, false.
    static bool GetBaseAndNumber(std::string s, std::string& base, long& number);
    // base + " " + (n + 1).
    static std::string GetNewName(std::string base, long n);
    // Splits the first command of a command line into arguments (blanks separate, double quotes
    // group). count gets the number of arguments; *next (when given) the position where the next
    // command starts after a line feed, carriage return or "& ", else 0. The result is never
    // null, holds count texts and a null after them, and is released with FreeArgs.
    static char** ConvertStringToArgs(std::string s, int& count, int* next = nullptr);
    // Releases a result of ConvertStringToArgs.
    static void FreeArgs(char** args, int count);
    // Reads byte values (decimal, or hexadecimal after "x" or "0x") separated by blanks, "-" or
    // "_" into block; a value that does not parse stores 0. True when at least one byte was stored.
    static bool ConvertStringToBinary(const char* s, SelfDeletingDataBlock* block);
    // second-key=first-value for each entry in map order, joined by blanks.
    static std::string StateTokensHtml(
        const std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>& m);
    // "00:00:aa:bb:cc:dd" with the bytes of id from the most significant.
    static std::string makeUpPlayerAddressFromPlayerId(unsigned id);
    // The controller's model number from "/proc/diag/model" or, failing that, the "machine" line
    // of "/proc/cpuinfo"; the model text goes to *out when out is not null. 999 when unknown.
    static int GetModel(std::string* out);
    // Word wrap: appends to out the lines of s cut at blanks to at most width characters; a word
    // longer than width is cut into chunks of width; blanks at a break are dropped.
    static void BreakIntoLines(std::string s, std::vector<std::string>* out, int width);
};

#endif
