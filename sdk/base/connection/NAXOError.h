#ifndef NAXO_CONNECTION_NAXOERROR_H
#define NAXO_CONNECTION_NAXOERROR_H

#include <json/value.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <string>

// One remembered network (type 4) or cloud (type 2) failure, keyed by the
// place it came from.
class NAXOError : public android::RefBase {
public:
    enum { TYPE_CLOUD = 2, TYPE_NETWORK = 4 };

    NAXOError(const std::string& key, int type, int code, const std::string& description);
    NAXOError(const std::string& key, int type, int code, const std::string& description,
              const std::string& extra);

    std::string getKey() const { return key; }
    int getType() const { return type; }
    int getCode() const { return code; }
    std::string getDescription() const { return description; }
    int64_t getTime() const { return time; }
    void setTime(int64_t t) { time = t; }
    std::string getExtra() const { return extra; }

    // Same key, code and description; type, time and extra do not count.
    bool isSameAs(const android::sp<NAXOError>& other) const;
    void toJson(Json::Value& out) const;

protected:
    ~NAXOError() override;

private:
    std::string key;
    int type;
    int code;
    std::string description;
    int64_t time;
    std::string extra;
};

#endif
