#ifndef HUBRIX_USERDATA_SECRETSWAP_H
#define HUBRIX_USERDATA_SECRETSWAP_H

#include <string>
#include <vector>

struct json_object;

namespace HX
{
// Shows a JSON tree as a client may see it: for as long as the guard lives, every secret value in
// the tree stands as "***"; the destructor puts the stored values back, unchanged and in place.
// Every answer that serialises the user data (or any other tree that holds stored values) is
// built while one lives, so that one rule (SecretMask) decides for the log and the answers alike.
//
// Secret values are the non-empty texts and numbers
//  - of a member whose name is a secret name ("password" of a device, a tag "AccountPassword",
//    a short-data key), and
//  - of the "value"/"Value" member of an entry that names a variable or parameter by
//    "variable"/"Variable"/"name"/"Name" with a secret name (the "states" of a device, the
//    arguments of a scene's actions).
// The tree is changed while the guard lives: when it belongs to the user data the caller holds
// "Variable" for the guard's whole life, as every reader and writer of the document does. Device
// code reads its values from the device model or under that lock, so it never sees the mask.
class SecretSwap
{
public:
    explicit SecretSwap(json_object* pTree);
    ~SecretSwap();
    SecretSwap(const SecretSwap&) = delete;
    SecretSwap& operator=(const SecretSwap&) = delete;

    // The number of values masked.
    size_t Count() const { return m_vectHidden.size(); }

    // The JSON text of pValue as a client may see it when it is stored under sName (sName may be
    // null): "\"***\"" for a secret value of a secret name, else its plain serialisation with the
    // secrets inside it masked. Same locking as the guard.
    static std::string ClientJson(json_object* pValue, const char* sName);

    // Appends to sOut the JSON text of the tree as a client may see it: byte for byte what the
    // JSON library prints in its plain form while a guard stands on the tree, but written in one
    // pass without changing the tree or allocating per value. The tree is only read: the caller
    // holds the lock that guards it (for the user data, "Variable") for the time of the call.
    static void AppendClientJson(json_object* pTree, std::string& sOut);

private:
    struct Hidden
    {
        json_object* pParent;  // the object that holds the value
        std::string sKey;      // the member's name
        json_object* pStored;  // the stored value, one reference held by the guard
    };
    std::vector<Hidden> m_vectHidden;
};
}  // namespace HX

#endif
