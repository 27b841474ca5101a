/*
 * Copies a protocol map field into a std::map, leaving entries whose keys the field lacks.
 */
#include "ProtoUtil.h"

void ProtoUtil::toStdMap(const google::protobuf::Map<std::string, std::string>& field,
                         std::map<std::string, std::string>& out)
{
    for (const auto& entry : field) {
        out[entry.first] = entry.second;
    }
}
