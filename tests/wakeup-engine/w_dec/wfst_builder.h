// WFST nets in memory in the image layout the bigram decoder walks, made by
// the container writer's image writer.
#pragma once

#include "ResWriter.h"
#include "WfstNet.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dectest {

typedef WKX::WfstArcSpec ArcSpec;
typedef WKX::WfstNodeSpec NodeSpec;

class WfstBuilder {
public:
    // nodes: node 0 first; end: the end-node table; ids: the state mapping.
    WfstBuilder(std::vector<NodeSpec> nodes, std::vector<uint32_t> end, std::vector<int32_t> ids)
        : specs(std::move(nodes)), ends(std::move(end)), stateIds(std::move(ids))
    {
        auto byCost = [](const ArcSpec& a, const ArcSpec& b) { return a.cost < b.cost; };
        int32_t maxLevel = 0;
        for (NodeSpec& n : specs) {
            std::stable_sort(n.emitting.begin(), n.emitting.end(), byCost);
            std::stable_sort(n.nonEmitting.begin(), n.nonEmitting.end(), byCost);
            maxLevel = std::max<int32_t>(maxLevel, n.level);
        }
        image = WKX::write_wfst_image(specs, ends);
        image.resize(image.size() + 10); // a net may have no arcs
        const uint8_t* p = reinterpret_cast<const uint8_t*>(image.data());
        net.nodes = p + WKX::kWfstImageHeadSize;
        net.nodeCount = (uint32_t)specs.size();
        net.endNodes = reinterpret_cast<const uint32_t*>(net.nodes + specs.size() * 8);
        net.endNodeCount = (int32_t)ends.size();
        net.maxLevel = maxLevel;
        net.arcs = net.nodes + specs.size() * 8 + ends.size() * 4;
        map.ids = stateIds.data();
        map.count = stateIds.size();
    }
    WfstBuilder(const WfstBuilder& o) : WfstBuilder(o.specs, o.ends, o.stateIds) {}

    std::vector<NodeSpec> specs;
    std::vector<uint32_t> ends;
    std::vector<int32_t> stateIds;
    std::string image;
    WKX::WfstNet net;
    WKX::TriPhone2StateIdMap map;
};

} // namespace dectest
