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

DataBundleHolder::~DataBundleHolder()
{
    mBundle->destroy();
}

} // namespace naxo
