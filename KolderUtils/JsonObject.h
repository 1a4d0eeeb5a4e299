// json::JsonObject: a small value class over one json-c value.
//
// Each object holds at most one json-c value and exactly one counted reference to it. Copies share
// the value, members and array elements come back as objects of their own that share the element,
// and the value is freed when its last holder (object, or containing object or array) lets go. An
// object that holds nothing stands for JSON null.
//
// json-c's reference counts are not atomic: a value, and every object that shares it, is used by
// one thread at a time. Nothing here logs or throws; a missing member, an index out of range,
// unparsable text or an unreadable file give an object that holds nothing.
#ifndef KOLDERUTILS_JSONOBJECT_H
#define KOLDERUTILS_JSONOBJECT_H

#include <string>

struct json_object;

namespace json
{
// The kinds of value, numbered as json-c numbers its types.
enum JsonType : int
{
    JsonTypeNull = 0,
    JsonTypeBoolean = 1,
    JsonTypeDouble = 2,
    JsonTypeInt = 3,
    JsonTypeObject = 4,
    JsonTypeArray = 5,
    JsonTypeString = 6,
    JsonTypeInvalid = 7,
};

struct JsonObjectTestPeer;

class JsonObject
{
public:
    // Holds nothing (JSON null).
    JsonObject();
    // Shares the other's value.
    JsonObject(const JsonObject& other);
    // A new value of the type: false, 0.0, 0, {}, [] or ""; Null, Invalid and any other number
    // hold nothing.
    explicit JsonObject(JsonType type);
    explicit JsonObject(bool b);
    explicit JsonObject(int i);
    explicit JsonObject(double d);
    // A new string, copied up to the first zero byte. A null pointer gives an object that holds
    // nothing.
    explicit JsonObject(const char* s);
    explicit JsonObject(const std::string& s);
    // A new string of the first iLength bytes of s, zero bytes included. A length beyond the end
    // of s is cut to its size; a negative length gives the empty string.
    JsonObject(const std::string& s, int iLength);
    ~JsonObject();

    // Takes the other's value (a reference to it is taken before the old one is released, so
    // assigning an object to itself or to a holder of the same value changes no count).
    JsonObject& operator=(const JsonObject& other);

    // Identity: true when both hold the very same json-c value, or both hold nothing.
    bool operator==(const JsonObject& other) const;
    bool operator!=(const JsonObject& other) const;

    // The value's type; JsonTypeNull when nothing is held.
    JsonType getType() const;
    // json-c's text of the value; "null" when nothing is held.
    std::string toString() const;
    // The same with json-c's output flags (JSON_C_TO_STRING_PLAIN, _SPACED, _PRETTY).
    std::string toString(int iFlags) const;
    // "JsonTypeNull" .. "JsonTypeString"; "JsonTypeInvalid" for every number outside 0 to 6.
    static std::string typeToName(JsonType type);

    // --- Objects. On a holder that is not a JSON object these do nothing and get() holds nothing.
    // Sets member sKey to the value, shared; a member of that key held before is released.
    void add(const std::string& sKey, const JsonObject& value);
    // The member's value, shared; holds nothing when the key is absent or the member is null.
    JsonObject get(const std::string& sKey) const;
    JsonObject operator[](const std::string& sKey) const;
    // Removes the member.
    void del(const std::string& sKey);

    // --- Arrays. On a holder that is not a JSON array the length is 0, the changes do nothing
    // (arrayAdd and arrayPutIdx give -1) and arrayGetIdx holds nothing.
    int arrayLength() const;
    // Sorts in place with qsort; compare receives pointers to two element pointers.
    void arraySort(int (*compare)(const void*, const void*));
    // Appends the value, shared. 0, or -1 on failure.
    int arrayAdd(const JsonObject& value);
    // Stores the value, shared, at iIndex, releasing the element held there; an index beyond the
    // end grows the array with nulls. 0, or -1 on failure (a negative index included).
    int arrayPutIdx(int iIndex, const JsonObject& value);
    // The element, shared; holds nothing when the index is outside the array.
    JsonObject arrayGetIdx(int iIndex) const;
    JsonObject operator[](int iIndex) const;

    // --- Scalars, with json-c's conversions for values of other types.
    bool getBoolean() const;
    int getInt() const;
    double getDouble() const;
    // "null" for JsonTypeNull; a string's content (all its bytes); any other value's JSON text.
    std::string getString() const;
    // The length of a string value; 0 for other types.
    int getStringLen() const;

    // --- Parsing and files. Paths are fixed paths of the system and go through KolderRoot::Path.
    // The value parsed from the text; holds nothing for invalid text and for the literal null.
    static JsonObject parse(const std::string& s);
    // The value read from the file; holds nothing when the file is missing or does not parse.
    static JsonObject fromFile(const std::string& sPath);
    // Writes the value's text to the file. 0 on success, -1 on failure (nothing held included).
    int toFile(const std::string& sPath) const;
    int toFile(const std::string& sPath, int iFlags) const;
    // True for any valid JSON text other than null.
    static bool checkIntegrity(const std::string& s);

private:
    // Adopts a reference the caller already owns.
    static JsonObject adopt(json_object* pObject);
    // Takes a new reference of its own to pObject (null allowed).
    static JsonObject share(json_object* pObject);

    friend struct JsonObjectTestPeer;

    json_object* m_pObject;
};
}  // namespace json

#endif
