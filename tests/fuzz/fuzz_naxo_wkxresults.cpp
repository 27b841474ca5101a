// Wake-up result texts as the speech library reports them, into a started
// wake-up unit whose cache holds a few blocks: the first byte chooses how many
// and the second their size, the rest is the text. After the unit has looked
// for the wake phrase, what is left must be the newest part of the cache.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "AudioBlock.h"
#include "BusinessModule.h"
#include "LoopBarrier.h"
#include "ParamsManager.h"
#include "WKXEngine.h"
#include "WkxUnit.h"

namespace {

class Owner : public naxo::BusinessModule {
public:
    Owner() : BusinessModule(nullptr) {}
    void reloadParams() override {}
};

const int kSizes[] = {0, 640, 1000, 1280, 3200, 1};

void write(naxo::WkxUnit& unit, size_t bytes, int mark)
{
    naxo::Buffer* buffer = nullptr;
    if (bytes > 0) {
        buffer = naxo::Buffer::alloc(bytes);
        std::memset(buffer->data(), mark, bytes);
    }
    unit.writeAudio(new naxo::AudioBlock(buffer, Json::Value(Json::objectValue), 1, 0, 0));
}

naxo::WkxUnit& startedUnit()
{
    static android::sp<naxo::WkxUnit> unit = [] {
        ParamsManager::parse("{}");
        ParamsManager::setString("wkx", "zsr_lib_path", ZSR_LIBRARY);
        static android::sp<Owner> owner = new Owner();
        android::sp<naxo::WkxUnit> u = new naxo::WkxUnit(owner.get());
        if (u->start() != 0) {
            std::abort();
        }
        return u;
    }();
    // Stopped at exit before the speech library's state goes: the unit's
    // thread may still be writing the last input's audio into it.
    static const struct Stopper {
        ~Stopper() { unit->stop(); }
    } stopper;
    return *unit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    naxo::WkxUnit& unit = startedUnit();
    const int blocks = data[0] % 64;
    const size_t bytes = size_t(kSizes[data[1] % (sizeof kSizes / sizeof kSizes[0])]);
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (int i = 0; i < blocks; ++i) {
        write(unit, bytes, i);
    }
    const std::deque<int64_t> before = unit.cachedPositions();
    wkxMsgCallBack("fuzz", 1, 0, 0, text.c_str(), nullptr);
    // The notification, then the search it posted.
    Barrier::pass(unit.getLooper());
    Barrier::pass(unit.getLooper());
    const std::deque<int64_t> after = unit.cachedPositions();
    if (after.size() > before.size() ||
        !std::equal(after.begin(), after.end(), before.end() - std::ptrdiff_t(after.size()))) {
        std::abort();
    }
    // The next write hands the cache on and leaves one block in it. (No
    // resetWakeup: a new library session per input would be a thread each.)
    write(unit, bytes, 0xff);
    return 0;
}
