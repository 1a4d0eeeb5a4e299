// HX::JsonPtr: a json-c value held by one reference, which json_object_put gives back when the
// pointer goes, on every way out of the code that built or parsed it.
#ifndef HUBRIX_ENGINE_JSONPTR_H
#define HUBRIX_ENGINE_JSONPTR_H

#include <json-c/json.h>

#include <memory>

namespace HX
{
struct JsonPut
{
    void operator()(json_object* p) const { json_object_put(p); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;
}  // namespace HX

#endif
