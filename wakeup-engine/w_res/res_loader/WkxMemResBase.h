// The base of every in-memory network a loader builds.
#pragma once

namespace WKX {

class WkxMemResBase {
public:
    virtual ~WkxMemResBase() {}
};

} // namespace WKX
