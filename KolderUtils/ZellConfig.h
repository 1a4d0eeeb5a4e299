// ZellConfig: reader and writer of settings files made of key=value lines.
//
// A line is an entry when its first character is neither "#" nor "/" and it holds a "=". The key
// is the trimmed text before the first "="; the value the trimmed text after it, up to the first
// "//" of the line (a comment) when that lies after the "=". Keys are case-sensitive; the last line
// of a key wins. Lookups answer from the file as it was at construction. WriteSettings writes the
// values set with AddString/AddInteger back into their own lines (the text before "=" and the
// comment stay), appends keys the file lacks in key order, and drops blank lines.
//
// No locking: an object is used by one thread at a time.
#ifndef KOLDERUTILS_ZELLCONFIG_H
#define KOLDERUTILS_ZELLCONFIG_H

#include <map>
#include <string>
#include <vector>

#include "RA_Config.h"

class ZellConfig : public RA_Config
{
public:
    // Reads the settings file sPath (a fixed path of the system). A missing or unreadable file
    // gives an object without parameters.
    explicit ZellConfig(std::string sPath);
    // Reads the settings from a text in memory, up to its first zero byte; iLength is not used.
    // The object has no file: WriteSettings returns false.
    ZellConfig(const char* pText, unsigned iLength);
    ~ZellConfig() override;

    // Parses the lines into the parameters, empties the list, then reads the built-in keys
    // "ZellRouter", "ZellRouterPort", "PK_Device" and "PK_Installation".
    void ParseFile(std::vector<std::string>& vectLines);

    // The value when the key is present (also when empty), else sDefault.
    std::string ReadString(std::string sKey, std::string sDefault);
    // atoi of the value when the key is present (so "abc" gives 0), else iDefault.
    int ReadInteger(std::string sKey, int iDefault);
    // The value, or "" when the key is absent.
    std::string m_mapParameters_Find(std::string sKey);
    bool m_mapParameters_Exists(std::string sKey);

    // Sets a value (as given, untrimmed) and marks the key as changed, so WriteSettings writes it.
    void AddString(std::string sKey, std::string sValue);
    void AddInteger(std::string sKey, int iValue);

    // The settings; valid while the object lives.
    const std::map<std::string, std::string>& Parameters() const { return m_mapParameters; }

    // Rereads the file and writes it back with the changed values in their lines and the missing
    // keys appended. The file is replaced as a whole (a crash leaves the old or the new file).
    // True when it was written.
    bool WriteSettings();

    std::map<std::string, bool> m_mapChangedParameters;   // false: as read; true: set by Add*
    std::map<std::string, std::string> m_mapParameters;   // key -> value
    std::string m_sZellRouter;
    std::string m_sConfigFile;                            // "" for a text in memory
    int m_iPK_Device;
    int m_iZellRouterPort;
    int m_iPK_Installation;

private:
    void SetDefaults();
};

#endif
