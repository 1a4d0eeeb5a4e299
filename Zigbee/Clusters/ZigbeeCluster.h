// HX::ZigbeeCluster: the base of the cluster classes, one object per known ZCL server cluster of
// a node; HX::ZigbeeKnownClusters: the factory that maps a cluster id to its class.
//
// A cluster object is where the meaning of its cluster's attributes lives: it turns Read
// Attributes Responses and Report Attributes into device variables, handles the cluster's own
// commands, and builds the Read Attributes and Configure Reporting commands that configuration and
// polling send. The classes add no data; they differ only in their virtual operations. Every log
// line of a cluster carries the node's short address and device number as "0x%04x (%d)".
#ifndef ZIGBEE_ZIGBEECLUSTER_H
#define ZIGBEE_ZIGBEECLUSTER_H

#include <stdint.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace HX
{
class ZigbeeCommand;
class ZigbeeFrame;
class ZigbeeNode;
class ZigbeeZCLAttrStatus;

class ZigbeeCluster
{
public:
    // Attribute ids as they go on the air, each low byte first: a Read Attributes payload, or the
    // head of a Write Attributes record.
    static std::vector<uint8_t> AttributeIds(std::initializer_list<uint16_t> attributes);
    // Bound to pNode (not owned; may be null), whose short address it copies (0 without a node).
    explicit ZigbeeCluster(ZigbeeNode* pNode);
    virtual ~ZigbeeCluster() = default;
    ZigbeeCluster(const ZigbeeCluster&) = delete;
    ZigbeeCluster& operator=(const ZigbeeCluster&) = delete;

    // The class's ZCL cluster id (0 for the base).
    virtual uint16_t GetClusterId() { return 0; }
    // The index-th command of the configuration step (the caller's), or null; the list ends at the
    // first null.
    virtual ZigbeeCommand* GetConfigCommand(int iIndex) { return nullptr; }
    // The index-th command of a poll: what GetConfigCommand gives for the same index.
    virtual ZigbeeCommand* GetPollCommand(int iIndex) { return GetConfigCommand(iIndex); }
    // The cluster's Configure Reporting command (the caller's), or null.
    virtual ZigbeeCommand* GetReportConfigCommand() { return nullptr; }
    // Applies a Read Attributes Response or Report Attributes; pResults, when given, gets for each
    // record that passed the status check whether it was applied. False when the frame's ZCL
    // payload was not parsed.
    virtual bool HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
    {
        return false;
    }
    // A cluster-specific command from the device; true when handled.
    virtual bool HandleClusterSpecific(ZigbeeFrame* pFrame) { return false; }

    // The node's device number, -1 without a node.
    int m_iDeviceNum_get();

    uint16_t m_iShortAddr;       // the node's short address when the object was made
    ZigbeeNode* m_pZigbeeNode;   // not owned

protected:
    // How a class accepts an attribute: its type, or (when iLength > 0) a value of that many bytes.
    struct AttributeRule
    {
        uint16_t iAttrId;
        int iType;
        int iLength;  // 0: the type alone decides
    };
    // One Configure Reporting record; the change goes out only for analog types, as wide as the
    // type.
    struct ReportRecord
    {
        uint16_t iAttrId;
        uint8_t cType;
        uint16_t iMinimum, iMaximum;
        uint32_t iChange;
    };
    // Applies one accepted record; true when applied.
    using ApplyFunction = std::function<bool(const AttributeRule& rule, const ZigbeeZCLAttrStatus& record)>;

    // A Read Attributes (0x00) of the ids / a Configure Reporting (0x06) of the records, to the
    // node, profile-wide with default response disabled (0x10).
    ZigbeeCommand* ReadAttributesCommand(std::initializer_list<uint16_t> attributes);
    ZigbeeCommand* ConfigureReportingCommand(std::initializer_list<ReportRecord> records);

    // The shape every class's HandleMessage_ReadOrReportAttr follows: logging, the parse and
    // status checks, the table and its type-or-length rule, the result map and the contact mark.
    // afterRecords, when given, runs once the records are applied, before the closing line.
    bool ReadOrReport(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults, const char* sTag,
                      std::initializer_list<AttributeRule> rules, const ApplyFunction& apply,
                      const std::function<void()>& afterRecords = nullptr);

    // A log line headed by the tag and "0x%04x (%d)".
    void Log(int iLevel, const char* sTag, const char* sFormat, ...) __attribute__((format(printf, 4, 5)));

    // Device variables of the node (nothing without one).
    void SetVariable(const char* sService, const char* sVariable, const std::string& sValue);
    // The same, silently: without events, hooks or a data-version change.
    void SetVariableSilent(const char* sService, const char* sVariable, const std::string& sValue);
    // The variable's text ("" when absent or without a node).
    std::string GetVariable(const char* sService, const char* sVariable);
    // The variable as a number (iDefault when absent or without a node).
    int GetVariable_int(const char* sService, const char* sVariable, int iDefault);
    // Whether the installation shows temperatures in Fahrenheit, and a Celsius value in its unit.
    bool Fahrenheit();
    double InInstallationUnit(double fCelsius);
};

class ZigbeeKnownClusters
{
public:
    // A new object (the caller's) of the class of the cluster id, bound to pNode; null for a
    // cluster the engine does not know and for a null node.
    static ZigbeeCluster* GetKnownCluster(unsigned short iCluster, ZigbeeNode* pNode);
};

// Little-endian fields of a value.
inline uint16_t ZclU16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t ZclU24(const unsigned char* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16); }
inline uint32_t ZclU32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
}  // namespace HX

#endif
