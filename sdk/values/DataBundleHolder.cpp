/*
 * Gives every constructor a non-null bundle, made or adopted, so the destructor can call destroy
 * without a check.
 */
#include "DataBundleHolder.h"

namespace naxo {

DataBundleHolder::DataBundleHolder()
    : mBundle(new DataBundle())
{
}

DataBundleHolder::DataBundleHolder(DataBundle* bundle)
    : mBundle(bundle != nullptr ? bundle : new DataBundle())
{
}

DataBundleHolder::DataBundleHolder(const std::map<std::string, std::string>& contents)
    : mBundle(new DataBundle())
{
    for (const auto& content : contents) {
        // An empty key is refused by put and leaves no entry; empty content still makes one,
        // holding just the zero byte.
        mBundle->putBinaryZeroEnded(content.first.c_str(), content.second.data(), content.second.size(), true);
    }
}

DataBundleHolder::DataBundleHolder(DataBundle::EntryMap* entries)
    : mBundle(entries != nullptr ? new DataBundle(entries) : new DataBundle())
{
}

DataBundleHolder::~DataBundleHolder()
{
    mBundle->destroy();
}

} // namespace naxo
