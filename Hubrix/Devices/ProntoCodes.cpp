#include "Devices/ProntoCodes.h"

#include <stdint.h>
#include <stdio.h>

#include <mutex>
#include <vector>

#include "LoggerWrapper.h"

namespace
{
// ---- The encoder's state ----
// Toggle and Repeat carry over from one conversion to the next for the life of the process; the
// other values are the working state of the conversion in progress. Everything here is guarded by
// g_mutexEncoder.
std::mutex g_mutexEncoder;

const uint32_t DefaultFrequency = 36000;  // Hz, when the frequency word gives none
const uint32_t BitTime = 889;             // RC5 half-bit in microseconds; RC6 uses half of it
const uint32_t Delay = 69;                // lead-out after the last burst, in milliseconds

uint32_t Frequency = 0;
unsigned char Toggle = 0;
int Repeat = 0;
uint32_t System = 0;
uint32_t Command = 0;
std::string BitString;
std::string HalfBitString;
std::string EncodeBitString;
std::string Result;
int g_error = 0;

// Half-bit patterns: "1" carrier on, "0" carrier off.
const char* const BiphaseZero = "10";   // RC5 data bit 0
const char* const BiphaseOne = "01";    // RC5 data bit 1
const char* const BiphaseZero2 = "01";  // RC6 data bit 0
const char* const BiphaseOne2 = "10";   // RC6 data bit 1
const char* const Zero = "00";          // RC6 trailer bit 0, double width
const char* const One = "11";           // RC6 trailer bit 1, double width

// Errors of the encoders. -3 to -6 are the range checks every transmitter driver knows; -1 and -2
// refuse text that is not an RC5/RC6 form at all, before any of it is read.
const int kErrorBadWord = -1;
const int kErrorTooFewWords = -2;
const int kErrorOnceCount = -3;
const int kErrorRepeatCount = -4;
const int kErrorSystem = -5;
const int kErrorCommand = -6;

// Upper-cases the letters a to z only.
void strupr(std::string& s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// The value of a hexadecimal word of 1 to iMaxDigits digits; false for anything else.
bool HexWord(const std::string& sWord, size_t iMinDigits, size_t iMaxDigits, uint32_t& iValue)
{
    if (sWord.size() < iMinDigits || sWord.size() > iMaxDigits)
        return false;
    iValue = 0;
    for (char c : sWord)
    {
        int iDigit;
        if (c >= '0' && c <= '9')
            iDigit = c - '0';
        else if (c >= 'a' && c <= 'f')
            iDigit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            iDigit = c - 'A' + 10;
        else
            return false;
        iValue = iValue * 16 + static_cast<uint32_t>(iDigit);
    }
    return true;
}

// Splits at single blanks: two adjacent blanks give an empty word, as do a leading or trailing one.
std::vector<std::string> SplitWords(const std::string& s, size_t iMaxWords)
{
    std::vector<std::string> words;
    size_t iStart = 0;
    while (words.size() < iMaxWords)
    {
        const size_t iBlank = s.find(' ', iStart);
        words.push_back(s.substr(iStart, iBlank == std::string::npos ? std::string::npos : iBlank - iStart));
        if (iBlank == std::string::npos)
            break;
        iStart = iBlank + 1;
    }
    return words;
}

// Appends to EncodeBitString the bits of iValue from iHigh down to iLow (or up, when iLow is not
// below iHigh), as sOne for a set bit and sZero for a clear one. Bits above 15 add nothing.
void EncodeBits(uint32_t iValue, int iHigh, int iLow, const char* sZero, const char* sOne)
{
    EncodeBitString.clear();
    if (iHigh > 15 || iLow > 15)
        return;
    const int iStep = iLow < iHigh ? -1 : 1;
    for (int i = iHigh;; i += iStep)
    {
        EncodeBitString += ((iValue >> i) & 1) ? sOne : sZero;
        if (i == iLow)
            break;
    }
}

// Turns HalfBitString into burst pairs of iUnit microseconds each and writes the raw Pronto text
// into Result.
void ZeroOneSequences(uint32_t iUnit)
{
    const size_t iFirstOn = HalfBitString.find('1');
    HalfBitString.erase(0, iFirstOn == std::string::npos ? HalfBitString.size() : iFirstOn);
    if (!HalfBitString.empty() && HalfBitString.back() == '1')
        HalfBitString += '0';

    // The unit in carrier periods, rounded; the product and sum wrap as 32-bit unsigned values do
    // on the board.
    const uint32_t b = static_cast<uint32_t>((iUnit * Frequency + 500000u) / 1000000.0);
    const uint32_t c = static_cast<uint32_t>(1000000.0 / (Frequency * 0.241246));
    const uint32_t iLeadOut = (Frequency * Delay + 500u) / 1000u;

    std::string sPairs;
    unsigned iPairs = 0;
    char sPair[32];
    size_t i = 0;
    while (i < HalfBitString.size())
    {
        size_t j = 0;
        while (i < HalfBitString.size() && HalfBitString[i] == '1')
            ++j, ++i;
        size_t k = 0;
        while (i < HalfBitString.size() && HalfBitString[i] == '0')
            ++k, ++i;
        const uint32_t iOff = i >= HalfBitString.size() ? iLeadOut : b * static_cast<uint32_t>(k);
        snprintf(sPair, sizeof(sPair), " %.4x %.4x", b * static_cast<uint32_t>(j), iOff);
        sPairs += sPair;
        ++iPairs;
    }
    const size_t iText = sPairs.find_first_not_of(' ');
    sPairs.erase(0, iText == std::string::npos ? sPairs.size() : iText);

    char sHead[64];
    if (Repeat == 0)
        snprintf(sHead, sizeof(sHead), "0000 %.4x %.4x 0000 ", c, iPairs);
    else
        snprintf(sHead, sizeof(sHead), "0000 %.4x 0000 %.4x ", c, iPairs);
    Result = sHead + sPairs;
    strupr(Result);
}

// Reads the header words shared by both encoders (frequency, once and repeat counts, system,
// command and the optional repeat flag) and checks them in the transmitters' order: a once part,
// a repeat count other than 1, then system and command above their largest values. words[0] is
// the "command" placeholder, words[1] the type. 0 or the first error.
int ReadForm(const std::vector<std::string>& words, uint32_t iMaxSystem, uint32_t iMaxCommand)
{
    if (words.size() < 7)
        return kErrorTooFewWords;
    const size_t iLast = words.size() > 7 ? 7 : 6;
    uint32_t values[8] = {};
    for (size_t i = 1; i <= iLast; ++i)
        if (!HexWord(words[i], 4, 4, values[i]))
            return kErrorBadWord;
    const double dPeriod = values[2] * 0.241246;
    Frequency = dPeriod != 0 ? static_cast<uint32_t>(1000000.0 / dPeriod) : DefaultFrequency;
    System = values[5];
    Command = values[6];
    if (iLast == 7)
        Repeat = static_cast<int>(values[7]);
    if (values[3] != 0)
        return kErrorOnceCount;
    if (values[4] != 1)
        return kErrorRepeatCount;
    if (System > iMaxSystem)
        return kErrorSystem;
    if (Command > iMaxCommand)
        return kErrorCommand;
    return 0;
}

// RC5: start bit, field bit, toggle bit, 5 bits of system, 6 bits of command, Manchester coded at
// 889 microseconds per half-bit.
int Process5000(const std::vector<std::string>& words)
{
    if (int iError = ReadForm(words, 31, 127))
        return iError;

    BitString = "1";
    BitString += Command < 64 ? "1" : "0";
    BitString += Toggle ? "1" : "0";
    EncodeBits(System, 4, 0, "0", "1");
    BitString += EncodeBitString;
    EncodeBits(Command, 5, 0, "0", "1");
    BitString += EncodeBitString;

    HalfBitString.clear();
    for (char c : BitString)
        HalfBitString += c == '1' ? BiphaseOne : BiphaseZero;
    ZeroOneSequences(BitTime);
    return 0;
}

// RC6 mode 0: leader, start bit, mode 000, the double-width trailer (toggle) bit, 8 bits of
// system and 8 of command, at 444 microseconds per half-bit.
int Process6000(const std::vector<std::string>& words)
{
    if (int iError = ReadForm(words, 255, 255))
        return iError;

    BitString = "00000000";
    BitString += Toggle ? "10" : "01";
    EncodeBits(System, 7, 0, "0", "1");
    BitString += EncodeBitString;
    EncodeBits(Command, 7, 0, "0", "1");
    BitString += EncodeBitString;

    HalfBitString = "1111110010010101";
    for (size_t i = 8; i <= 9; ++i)
        HalfBitString += BitString[i] == '1' ? One : Zero;
    for (size_t i = 10; i < BitString.size(); ++i)
        HalfBitString += BitString[i] == '1' ? BiphaseOne2 : BiphaseZero2;
    ZeroOneSequences(BitTime / 2);
    return 0;
}

// ConvertRC5_6 with g_mutexEncoder held.
std::string ConvertRC5_6Locked(const std::string& sCode)
{
    Result.clear();
    std::vector<std::string> words{"command"};
    for (std::string& s : SplitWords(sCode.substr(0, 500), 19))
        words.push_back(std::move(s));
    if (sCode.empty() || (sCode[0] != '5' && sCode[0] != '6'))
        return std::string();
    Toggle ^= 1;
    g_error = sCode[0] == '5' ? Process5000(words) : Process6000(words);
    return g_error >= 0 ? Result : std::string();
}
}  // namespace

std::string ConvertRC5_6(std::string sCode)
{
    std::lock_guard<std::mutex> lock(g_mutexEncoder);
    return ConvertRC5_6Locked(sCode);
}

void ResetProntoEncoderForTest()
{
    std::lock_guard<std::mutex> lock(g_mutexEncoder);
    Toggle = 0;
    Repeat = 0;
    Frequency = 0;
    g_error = 0;
    Result.clear();
}

bool ConvertPronto(std::string& sCode, std::string& sGc100)
{
    if (!sCode.empty() && (sCode[0] == '5' || sCode[0] == '6'))
    {
        const std::string sConverted = ConvertRC5_6(sCode);
        HX::Log()->Write(10, "Converted %s to %s", sCode.c_str(), sConverted.c_str());
        sCode = sConverted;
    }
    sGc100.clear();
    if (sCode.size() <= 28)
    {
        HX::Log()->Write(10, "convert_pronto: Total code length is %d, below minimum possible length",
                     static_cast<int>(sCode.size()));
        return false;
    }

    const std::vector<std::string> words = SplitWords(sCode, std::string::npos);
    uint32_t head[4] = {};
    for (size_t i = 0; i < 4; ++i)
        if (i >= words.size() || !HexWord(words[i], 1, 4, head[i]))
        {
            HX::Log()->Write(2, "convert_pronto: word %d is no hexadecimal number", static_cast<int>(i + 1));
            return false;
        }
    if (head[0] != 0x0000 && head[0] != 0x0100)
    {
        HX::Log()->Write(10, "convert_pronto: Can't convert code types other than 0000");
        return false;
    }
    // The GC100 text states the carrier in whole kHz; a frequency word of 0 names no carrier.
    if (head[1] == 0)
    {
        HX::Log()->Write(2, "convert_pronto: frequency word is 0");
        return false;
    }
    const uint32_t d = head[2];
    const uint32_t r = head[3];
    std::string sOut = std::to_string(((41450 / head[1] + 5) / 10) * 1000) + ",2," + std::to_string(2 * d + 1);
    HX::Log()->Write(10, "convert_pronto: Total code length is %d, expecting %d", static_cast<int>(sCode.size()),
                 static_cast<int>((d + r) * 10 + 19));

    const size_t iTimes = 2 * (static_cast<size_t>(d) + r);
    for (size_t i = 0; i < iTimes; ++i)
    {
        uint32_t iValue = 0;
        const size_t iWord = 4 + i;
        if (iWord >= words.size() || words[iWord].empty())
        {
            HX::Log()->Write(2, "convert_pronto: Token was NULL, probably because code was too short or incorrectly "
                            "formatted");
            break;
        }
        if (!HexWord(words[iWord], 1, 4, iValue))
        {
            HX::Log()->Write(2, "convert_pronto: word %d is no hexadecimal number", static_cast<int>(iWord + 1));
            return false;
        }
        sOut += "," + std::to_string(iValue);
    }
    sGc100 = sOut;
    return true;
}
