// The loader registry, filled while the library loads. The registration
// lives in the lookup's own file so that linking the lookup links it too.
#include "ResLoader.h"
#include "ResLoader_Filler.h"
#include "ResLoader_KeyWord.h"
#include "ResLoader_Wfst.h"
#include "ResLoader_WkxContent.h"
#include "ResLoader_WkxGram.h"
#include "SymbolTables.h"
#include "ResLoader_WkxMlp.h"
#include "ResLoader_WkxVpr.h"

#include <map>
#include <memory>

namespace WKX {

namespace {

typedef std::map<int32_t, std::unique_ptr<ResLoaderCreater>> Registry;

Registry& registry()
{
    static Registry r;
    return r;
}

template <class L>
void register_loader(int32_t id)
{
    register_res_loader(id, new ConcreateResLoaderCreate<L>);
}

// Ascending ids; categories without a loader here (16 "PHONESYMS",
// 17 "STATESYMS") are refused.
const bool registered = [] {
    register_loader<ResLoader_Filler>(0);
    register_loader<ResLoader_KeyWord>(1);
    register_loader<ResLoader_KeyWord>(2);
    register_loader<ResLoader_WkxMlp>(3);
    register_loader<ResLoader_WkxVpr>(4);
    register_loader<ResLoader_WkxIvec>(5);
    register_loader<ResLoader_WkxGram>(6);
    register_loader<ResLoader_WkxContent>(7);
    register_loader<ResLoader_WkxMlp>(8);
    register_loader<ResLoader_WkxMlp>(9);
    register_loader<ResLoader_WkxCnnVector>(10);
    register_loader<ResLoader_WkxCnnVector>(11);
    register_loader<ResLoader_WkxCnnVector>(12);
    register_loader<ResLoader_Wfst>(13);
    register_loader<SubResLoader_WordSyms>(14);
    register_loader<ResLoader_Triphone>(15);
    register_loader<ResLoader_TriPhone2StateId>(18);
    return true;
}();

} // namespace

bool register_res_loader(int32_t id, ResLoaderCreater* factory)
{
    std::unique_ptr<ResLoaderCreater> f(factory);
    Registry& r = registry();
    if (r.count(id))
        return false;
    r[id] = std::move(f);
    return true;
}

ResLoader* create_res_loader(int32_t id, IRes_mgr* mgr)
{
    (void)registered;
    const Registry& r = registry();
    const auto it = r.find(id);
    return it == r.end() ? nullptr : it->second->create(mgr);
}

} // namespace WKX
