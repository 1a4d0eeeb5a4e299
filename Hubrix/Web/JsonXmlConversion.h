// JSON and XML conversion of request answers: a JSON answer becomes XML under the element "root"
// for clients that ask for XML, and an action's XML answer becomes JSON for clients that ask for
// JSON. Plain functions without state, on json-c objects and ixml documents.
//
// JSON to XML: members are visited in the object's own order. A JSON null gives an attribute
// "((NULL))"; an object gives a child element; an array gives a child element holding its entries
// under the tag without its last character (objects as elements, scalars as one attribute that the
// last scalar wins); booleans, numbers and texts give an attribute holding their text reduced to
// the characters 32 to 126. Tags keep only A-Z a-z 0-9 "_" (at most 49 of them); a tag that would
// begin with a digit gets a leading "_" so that the document stays well-formed, and a member whose
// name keeps no character is left out (logged).
//
// XML to JSON: attributes are never read; an element whose first child is text becomes that text,
// any other element with children becomes an object; empty elements are left out. Siblings of the
// same name become name, name_1, name_2, ... (ValidJsonName).
//
// Texts handed out are allocated with malloc, NUL-terminated; the caller releases them with free().
#ifndef HUBRIX_WEB_JSONXMLCONVERSION_H
#define HUBRIX_WEB_JSONXMLCONVERSION_H

#include <ixml.h>

#include <string>

struct json_object;

// Size of a buffer that holds any tag MakeXmlTag writes: 49 characters and the terminating zero.
constexpr int HX_XML_TAG_SIZE = 50;

// Text form: parses sJson and converts its top-level object (document form). Returns false, with
// *ppXml null and *piLength 0, when sJson is null, does not parse or is not a JSON object; the
// caller then keeps its JSON answer.
bool ConvertJsonToXml(char** ppXml, int* piLength, const char* sJson);

// Document form: the members of pObject under one element "root", printed as a new XML text
// (with its "<?xml" declaration) in *ppXml and its length in *piLength. pObject stays the caller's.
// Returns false, with *ppXml null and *piLength 0, when pObject is null or not an object, or the
// document cannot be built.
bool ConvertJsonToXml(char** ppXml, int* piLength, json_object* pObject);

// A request's answer from a document: its XML when the client asked for exactly "xml" and the
// document converts, else its plain JSON text with sAnswerType set to "json" (so a client never gets
// JSON labelled as XML). The previous answer (malloc'd or null) is freed; a failed allocation leaves
// no answer. pObject stays the caller's.
void AnswerJsonOrXml(json_object* pObject, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType);

// Members form: appends every member of pObject to pElement, in member order. Nothing for a null
// element or a pObject that is not an object.
void ConvertJsonToXml(IXML_Element* pElement, json_object* pObject);

// Member form: appends the member sName with value pValue (null for JSON null) to pParent, as
// described above. pParent must belong to a document.
void ConvertJsonToXml(IXML_Element* pParent, const char* sName, json_object* pValue);

// Writes into sTag (at least HX_XML_TAG_SIZE bytes) the characters of sName from A-Z, a-z, 0-9
// and "_", in order, others dropped, stopping after 49; NUL-terminated. Returns the tag's length
// (0 for a null name or one that keeps nothing).
int MakeXmlTag(char* sTag, const char* sName);

// Document form: converts from pNode (a document node stands for its first child; a top element
// named "root" stands for its first child) into a new JSON object and hands out its JSON text in
// *ppJson and its length in *piLength. A null node, or a document without elements, gives "{}".
// Returns false, with *ppJson null and *piLength 0, only when the text cannot be allocated.
bool ConvertXmlToJson(IXML_Node* pNode, char** ppJson, int* piLength);

// Level form: adds pNode and each of its following siblings to pObject (see above). Nothing for
// a null node or a pObject that is not an object.
void ConvertXmlToJson(IXML_Node* pNode, json_object* pObject);

// The member name under which a node named sName goes into pObject: sName itself while pObject has
// no such member; otherwise sName, "_" and iCounter in decimal, after which iCounter grows by one;
// a composed name that pObject already has is skipped the same way, so no member is overwritten.
// iCounter is shared by all names of one level and starts at 1.
std::string ValidJsonName(const char* sName, int& iCounter, json_object* pObject);

#endif
