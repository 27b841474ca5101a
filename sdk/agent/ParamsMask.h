#ifndef NAXO_PARAMSMASK_H
#define NAXO_PARAMSMASK_H

#include <string>

namespace naxo {

// The parameter text as it may be logged: the login secrets masked; a text
// that does not parse is not written at all (it could hold them unparsed).
class ParamsMask {
public:
    static std::string forLog(const std::string& paramsText);
};

} // namespace naxo

#endif
