// The parameter store's merge of a parameter text, then every reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ParamsManager.h"

// Merges the input into the store, then adds a fixed section and reads everything back by section
// and key. The store is reached through static calls and is not reset here, so what it keeps from
// one input is there for the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParamsManager::parse(text);
    Json::Value values;
    values["rec_user_data"] = "r";
    ParamsManager::mergeSection("audioparams", values);
    // Gives 35 section and key pairs, each read as text, number and flag.
    for (const char* section : {"global", "speech", "vad", "login", "userparams", "a", ""}) {
        for (const char* key : {"appid", "uid", "vad_eos", "a", ""}) {
            ParamsManager::getString(section, key, "def");
            ParamsManager::getInt(section, key, 7);
            ParamsManager::getBool(section, key, true);
        }
        ParamsManager::getSection(section);
        ParamsManager::getSectionText(section);
    }
    ParamsManager::setString("speech", "work_mode", "intent");
    ParamsManager::getAppId();
    ParamsManager::getEncryptKey();
    ParamsManager::getUserParams();
    ParamsManager::takeSection("tmp_audioparams");
    return 0;
}
