// WFST nets built in memory in the image layout the bigram decoder walks.
#pragma once

#include "WfstNet.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace dectest {

struct ArcSpec {
    uint32_t target;
    uint16_t cost;
    uint32_t label; // 0 on non-emitting arcs
};

struct NodeSpec {
    int8_t level = 0;
    std::vector<ArcSpec> emitting;
    std::vector<ArcSpec> nonEmitting;
};

class WfstBuilder {
public:
    // nodes: node 0 first; end: the end-node table; ids: the state mapping.
    WfstBuilder(std::vector<NodeSpec> nodes, std::vector<uint32_t> end, std::vector<int32_t> ids)
        : specs(std::move(nodes)), ends(std::move(end)), stateIds(std::move(ids))
    {
        nodeBytes.resize(specs.size() * 8);
        int32_t first = 0, maxLevel = 0;
        for (size_t i = 0; i < specs.size(); ++i) {
            NodeSpec& n = specs[i];
            auto byCost = [](const ArcSpec& a, const ArcSpec& b) { return a.cost < b.cost; };
            std::stable_sort(n.emitting.begin(), n.emitting.end(), byCost);
            std::stable_sort(n.nonEmitting.begin(), n.nonEmitting.end(), byCost);
            uint8_t* p = &nodeBytes[i * 8];
            p[0] = (uint8_t)n.level;
            p[1] = (uint8_t)first;
            p[2] = (uint8_t)(first >> 8);
            p[3] = (uint8_t)(first >> 16);
            p[4] = (uint8_t)n.emitting.size();
            p[5] = (uint8_t)(n.emitting.size() >> 8);
            p[6] = (uint8_t)n.nonEmitting.size();
            p[7] = (uint8_t)(n.nonEmitting.size() >> 8);
            for (const ArcSpec& a : n.emitting)
                put_arc(a);
            for (const ArcSpec& a : n.nonEmitting)
                put_arc(a);
            first += (int32_t)(n.emitting.size() + n.nonEmitting.size());
            maxLevel = std::max<int32_t>(maxLevel, n.level);
        }
        arcBytes.resize(arcBytes.size() + 10); // a net may have no arcs
        net.nodes = nodeBytes.data();
        net.nodeCount = (uint32_t)specs.size();
        net.endNodes = ends.data();
        net.endNodeCount = (int32_t)ends.size();
        net.maxLevel = maxLevel;
        net.arcs = arcBytes.data();
        map.ids = stateIds.data();
        map.count = stateIds.size();
    }

    std::vector<NodeSpec> specs;
    std::vector<uint32_t> ends;
    std::vector<int32_t> stateIds;
    std::vector<uint8_t> nodeBytes;
    std::vector<uint8_t> arcBytes;
    WKX::WfstNet net;
    WKX::TriPhone2StateIdMap map;

private:
    void put_arc(const ArcSpec& a)
    {
        uint8_t b[10] = {};
        b[0] = (uint8_t)a.cost;
        b[1] = (uint8_t)(a.cost >> 8);
        b[2] = (uint8_t)a.target;
        b[3] = (uint8_t)(a.target >> 8);
        b[4] = (uint8_t)((a.target >> 16) & 0x7F) | (uint8_t)((a.label & 1) << 7);
        b[5] = (uint8_t)(a.label >> 1);
        b[6] = (uint8_t)(a.label >> 9);
        b[7] = (uint8_t)((a.label >> 17) & 0x3F);
        arcBytes.insert(arcBytes.end(), b, b + 10);
    }
};

} // namespace dectest
