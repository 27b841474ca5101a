#ifndef NAXO_PROTOUTIL_H
#define NAXO_PROTOUTIL_H

#include <map>
#include <string>

#include <google/protobuf/map.h>

// Copies string map fields of protocol messages.
class ProtoUtil {
public:
    // out[key] = value for every entry; existing keys take the new value.
    static void toStdMap(const google::protobuf::Map<std::string, std::string>& field,
                         std::map<std::string, std::string>& out);
};

#endif
