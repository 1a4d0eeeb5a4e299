// HX::AsNode: an element or document of the XML parser seen as the node it begins with, for the
// parser's node-walking calls. One home for the cast that the description code uses everywhere.
#ifndef HUBRIX_DEVICES_IXMLNODEOF_H
#define HUBRIX_DEVICES_IXMLNODEOF_H

#include <ixml.h>

namespace HX
{
inline IXML_Node* AsNode(IXML_Element* pElement) { return reinterpret_cast<IXML_Node*>(pElement); }
inline IXML_Node* AsNode(IXML_Document* pDocument) { return reinterpret_cast<IXML_Node*>(pDocument); }
}  // namespace HX

#endif
