/*
 * Builds a failure record stamped with the wall clock at construction, compares it with others and
 * writes its JSON form.
 */
#include "NAXOError.h"

#include "TimeBase.h"

NAXOError::NAXOError(const std::string& key, int type, int code, const std::string& description)
    : NAXOError(key, type, code, description, std::string())
{
}

NAXOError::NAXOError(const std::string& key, int type, int code, const std::string& description,
                     const std::string& extra)
    : key(key), type(type), code(code), description(description), time(naxo::TimeBase::wallMs()), extra(extra)
{
}

NAXOError::~NAXOError() = default;

bool NAXOError::isSameAs(const android::sp<NAXOError>& other) const
{
    return other != nullptr && other->key == key && other->code == code && other->description == description;
}

void NAXOError::toJson(Json::Value& out) const
{
    out["error"] = code;
    out["des"] = description;
    // The explicit type picks one Json::Value constructor; where int64_t is long, the plain value
    // would be ambiguous.
    out["time"] = Json::Int64(time);
}
