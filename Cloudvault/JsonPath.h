// utils::json::JsonPath: walks a parsed JSON document by dotted member paths.
//
// The walk is forgiving on purpose, because the back ends' replies differ in shape: a component
// that is not found leaves the walk where it stood ("x.id" finds "id" when there is no "x"), and
// a string, number, boolean or array is its own member ("error.message" gives the string when
// "error" is a string). Text that is not JSON, a key on a document that is not an object and an
// index past the end of an array all end in an empty stringValue(), never a crash.
#ifndef CLOUDVAULT_JSONPATH_H
#define CLOUDVAULT_JSONPATH_H

#include <memory>
#include <string>

namespace utils
{
namespace json
{
class JsonPath
{
public:
    // Parses sJson; the current item is none.
    explicit JsonPath(const std::string& sJson);
    ~JsonPath();

    JsonPath(const JsonPath&) = delete;
    JsonPath& operator=(const JsonPath&) = delete;

    // Walks the components of sPath (split at ".", empty ones skipped) from the current item, or
    // from the root when there is none (only when the root is an object). Returns *this.
    JsonPath& getItem(const std::string& sPath);

    // The current item becomes element uIndex of the current item (or of the root when there is
    // none). On something that is not an array, or past its end, nothing is found: stringValue()
    // stays empty until clear(). Returns *this.
    JsonPath& at(unsigned uIndex);

    // The current item becomes none; the next getItem starts at the root.
    void clear();

    // The current item as text: "" for none or JSON null, "true"/"false", a double as "%f", an
    // integer in decimal, an object or array as JSON text, a string as it stands.
    std::string stringValue() const;

private:
    struct Private;
    std::unique_ptr<Private> m_pPrivate;
};
}  // namespace json
}  // namespace utils

#endif
