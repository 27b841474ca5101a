// One entry of a model table from an array, as the writers take it.
#pragma once

#include "ResWriter.h"

#include <string>
#include <vector>

namespace modeltest {

template <class T>
WKX::ModelEntry stream(const std::string& name, const char* type, int rows, int cols, const std::vector<T>& v,
                       uint32_t qlo = 0, uint32_t qhi = 0)
{
    WKX::ModelEntry e;
    e.name = name;
    e.type = type;
    e.rows = rows;
    e.cols = cols;
    e.qlo = qlo;
    e.qhi = qhi;
    e.data.assign(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    return e;
}

} // namespace modeltest
