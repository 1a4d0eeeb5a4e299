// HX::UserDataShape: the shape of the user data, as the engine itself writes it and reads it back.
//
// The engine builds its rooms, sections, scenes and devices from the document's arrays and reads
// its settings from typed members. A member of the wrong type reads as missing: "rooms" turned into
// a text loads as no rooms at all, and the next write makes the loss permanent. So every change
// that comes from outside (a merge, a tag) is checked against this one description before anything
// changes, and the loader checks the document it reads against the same description. Members it
// does not name are the clients' own and keep whatever shape the clients give them.
#ifndef HUBRIX_USERDATA_USERDATASHAPE_H
#define HUBRIX_USERDATA_USERDATASHAPE_H

#include <string>

struct json_object;

namespace HX
{
class UserDataShape
{
  public:
    enum EKind
    {
        KIND_ARRAY,    // a JSON array; its elements as pElement says
        KIND_TEXT,     // a JSON string
        KIND_INTEGER,  // a JSON integer or a text of decimal digits (tags are written as texts)
        KIND_NUMBER,   // a JSON number or a text that reads as one
        KIND_SCALAR,   // a string, number or boolean: never an object, an array or null
        KIND_HOUSE_MODE  // an integer from 1 to 255, as a number or a text of decimal digits
    };

    // One member of an object of the document.
    struct Member
    {
        const char* sName;
        EKind eKind;
        // For arrays of elements: the fields of each element (ending with a null name); every
        // element is an object with an integer "id". Null
        // for an array whose elements the engine does not read.
        const Member* pElement;
        // The engine's own lists point into this array: it is changed element by element, never
        // replaced whole or removed.
        bool bHoldsModel;
        // Every element carries its "id" (the merge addresses elements by it).
        bool bNeedsId;
    };

    UserDataShape() = delete;

    // The shape of the top-level member sName, or null for a member the engine does not know.
    static const Member* TopLevel(const char* sName);

    // The index of the first element of pArray whose "id" is the number after sKey's first "_";
    // -1 when the key has no "_", pArray is not an array or no element has that id (nulls skipped).
    static int FindElement(json_object* pArray, const char* sKey);

    // Empty when pValue, as a whole, has the shape of pMember (null: any shape); else the reason,
    // naming sPath (the member as the request spells it) and what it must be.
    static std::string CheckValue(const Member* pMember, json_object* pValue, const std::string& sPath);

    // Empty when pElement, as a new element of the top-level list sList (a scene made by a
    // request), has the fields' types a merge would require of it; else the reason, naming sPath.
    // Its id may be missing (one is given to it).
    static std::string CheckNewElement(const char* sList, json_object* pElement, const std::string& sPath);

    // Empty when a text may become the top-level member sName (a tag); else the reason. The house
    // mode ("Mode") has one rule whichever way it comes in (a tag, a merge, the SetHouseMode
    // action): an integer from 1 to 255.
    static std::string CheckTag(const char* sName, const char* sValue);

    // Empty when a text (null: none, the field removed) may become the field sField of an element
    // of the top-level list sList (a device's attribute); else the reason. A field named here is
    // never removed.
    static std::string CheckFieldText(const char* sList, const char* sField, const char* sValue);

    // Empty when merging the request pRequest (one object, as the merge receives it) into the
    // document pRoot keeps the shape of every member the engine knows (a deletion of what is not
    // there keeps it: the merge skips it); else the reason, naming the first member that would
    // break. Reads both trees, changes neither.
    static std::string CheckMerge(json_object* pRoot, json_object* pRequest);

    // Empty when every list of the house (the members whose arrays the engine's lists point into)
    // of a loaded document has its type; else the reason for the first that has not. Elements are
    // not checked: the loader skips the elements it cannot read, one by one. With bRepair each such
    // member is replaced by an empty array (it reads as empty anyway), so that the house can be
    // built again from requests that change lists element by element.
    static std::string CheckDocument(json_object* pRoot, bool bRepair);

    // Turns every "id" given as a decimal text, of the elements of the lists the engine addresses
    // by id (the top-level lists with fields named here and the lists inside their elements), into
    // the integer: the engine reads either, and clients compare the number. The number turned.
    static size_t IntegerIds(json_object* pRoot);

    // Removes the nulls from every list the engine reads (the top-level arrays named here and the
    // lists inside their elements), which older documents kept in the place of a deleted element:
    // clients read every element. The number removed.
    static size_t DropNulls(json_object* pRoot);
};
}  // namespace HX

#endif
