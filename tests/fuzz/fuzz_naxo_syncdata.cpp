// CMD_SYNC and CMD_QUERY_SYNC_STATUS as the sync module reads them: the first
// byte picks the sync data type, the rest up to a zero byte is the parameters
// text and what follows it the data. Without a scheduler nothing is posted,
// so only the preparation runs.
#include "NAXOMessage.h"
#include "SyncDataModule.h"
#include "naxo/NAXODefs.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int type = data[0] % 8;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t zero = rest.find('\0');
    const std::string params = rest.substr(0, zero);
    const std::string body = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
    static android::sp<naxo::SyncDataModule> module = new naxo::SyncDataModule(nullptr);
    for (int command : {naxo::CMD_SYNC, naxo::CMD_QUERY_SYNC_STATUS}) {
        naxo::Buffer* buffer = naxo::Buffer::alloc(body.size());
        if (buffer != nullptr && !body.empty()) {
            std::memcpy(buffer->data(), body.data(), body.size());
        }
        naxo::INAXOMessage* m = naxo::INAXOMessage::create(command, type, 0, params.c_str(), buffer);
        auto* message = static_cast<naxo::NAXOMessage*>(m);
        if (command == naxo::CMD_SYNC) {
            module->sync(message);
        } else {
            module->querySyncStatus(message);
        }
        m->destroy();
        if (buffer != nullptr) {
            buffer->release(0);
        }
    }
    return 0;
}
