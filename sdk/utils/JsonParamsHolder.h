#ifndef NAXO_JSONPARAMSHOLDER_H
#define NAXO_JSONPARAMSHOLDER_H

#include <json/value.h>
#include <utils/RefBase.h>

namespace naxo {

// Carries one heap JSON value as a message's object; owns it.
class JsonParamsHolder : public android::RefBase {
public:
    explicit JsonParamsHolder(Json::Value* owned) : mValue(owned) {}
    Json::Value* get() const { return mValue; }

protected:
    ~JsonParamsHolder() override { delete mValue; }

private:
    Json::Value* mValue;
};

} // namespace naxo

#endif
