/*
 * Turns a written word into phones with a weighted transducer model. The loader fills the model
 * from four sections and checks the arc order and targets that the later steps rely on. For a
 * word, the text is normalised and made into an acceptor, the acceptor is composed with the model
 * into a lattice, and the cheapest path to a final lattice state gives the output labels, which
 * are split into phones. Lattice arcs live in the workspace's pool, which is cleared at the end of
 * a conversion, so a workspace serves one conversion at a time.
 */
#include "G2p.h"

#include "ModelFile.h"
#include "wkx_log.h"

#include <algorithm>
#include <deque>
#include <map>

namespace WKX {

namespace {

// A lattice node pairs a position in the word with a model state. Its arcs point into the
// workspace pool and are valid until that is cleared.
struct LatState {
    uint32_t acceptor, model;
    const G2pArc* arcs = nullptr;
    uint32_t count = 0;
};

// The texts of a symbol part; ends at its end or at an empty text.
void read_symbols(const uint8_t* p, uint64_t n, std::unordered_map<std::string, uint32_t>& map,
                  std::vector<std::string>& names)
{
    for (uint64_t at = 0; at < n;) {
        const uint8_t* end = std::find(p + at, p + n, (uint8_t)0);
        std::string text(reinterpret_cast<const char*>(p + at), (size_t)(end - (p + at)));
        if (text.empty())
            break;
        // A symbol's id is its place in the part, from 0. For a repeated text the map keeps the
        // last id, while names keeps both, so later ids do not shift.
        map[text] = (uint32_t)names.size();
        names.push_back(text);
        at += text.size() + 1;
    }
}

// State i stands before character i of the word, and state L, after the last one, has no arcs.
struct Acceptor {
    std::vector<std::vector<G2pArc>> arcs; // per state 0 to L
};

bool word_to_fsa(const std::string& word, Acceptor& fsa, const G2pModel& model)
{
    std::string w;
    if (!normalize_word(word, w)) {
        WKX_LOG(ERROR) << "word_to_fsa" << " | lowercase err. word = " << word << WKX_ERR_RET(-1);
        return false;
    }
    const size_t L = w.size();
    fsa.arcs.assign(L + 1, {});
    for (size_t i = 0; i < L; ++i) {
        std::string unit;
        // Tries each run of letters from i as one unit, joined by bars. For "cat", state 0 tries
        // "c", "c|a" and "c|a|t", leading to states 1, 2 and 3. Runs the model does not list add
        // no arc.
        for (size_t n = 1; i + n <= L; ++n) {
            if (n > 1)
                unit.push_back('|');
            unit.push_back(w[i + n - 1]);
            const auto it = model.inputSymbols.find(unit);
            if (it != model.inputSymbols.end())
                fsa.arcs[i].push_back(g2p_arc(it->second, it->second, (uint32_t)(i + n), 0));
        }
    }
    return true;
}

// Breadth first over pairs {acceptor state, model state}, keyed in 64 bits.
bool g2p_compose(G2pWorkspace& ws, const Acceptor& fsa, const G2pModel& model, std::vector<LatState>& lattice,
                 std::map<uint32_t, int32_t>& finals)
{
    std::unordered_map<uint64_t, uint32_t> ids;
    std::vector<bool> visited;
    std::deque<uint32_t> queue;
    lattice.push_back(LatState{0, 0});
    ids[0] = 0;
    queue.push_back(0);
    const uint32_t last = (uint32_t)fsa.arcs.size() - 1;
    std::vector<G2pArc> built;
    while (!queue.empty()) {
        const uint32_t s = queue.front();
        queue.pop_front();
        if (visited.size() <= s)
            visited.resize(s + 1, false);
        if (visited[s])
            continue;
        visited[s] = true;
        // Copied by value, since compose appends to the lattice and may move its storage.
        const uint32_t a = lattice[s].acceptor, m = lattice[s].model;
        built.clear();
        auto compose = [&](G2pArc x) -> bool {
            const G2pState& ms = model.states[m];
            const uint32_t want = g2p_out(x);
            // Finds the model arcs whose input label equals the output label of x. The binary
            // search needs each state's arcs sorted by input label, which g2p_load_model checks.
            const G2pArc* lo = std::lower_bound(ms.arcs, ms.arcs + ms.count, want,
                                                [](G2pArc arc, uint32_t v) { return g2p_in(arc) < v; });
            for (const G2pArc* y = lo; y != ms.arcs + ms.count && g2p_in(*y) == want; ++y) {
                // The same pair of states reached by another route reuses its node, so routes
                // merge instead of multiplying.
                const uint64_t key = (uint64_t)g2p_target(x) << 32 | g2p_target(*y);
                auto it = ids.find(key);
                if (it == ids.end()) {
                    if (lattice.size() > 0xFFFFF)
                        return false; // past the arc's 20-bit target
                    it = ids.emplace(key, (uint32_t)lattice.size()).first;
                    lattice.push_back(LatState{g2p_target(x), g2p_target(*y)});
                    queue.push_back(it->second);
                }
                built.push_back(g2p_arc(g2p_in(x), g2p_out(*y), it->second, g2p_weight(x) + g2p_weight(*y)));
            }
            return true;
        };
        // A zero-weight arc that stays at position a and has output 0 lets the model follow its
        // own arcs with input label 0 without using up a letter.
        if (!compose(g2p_arc(kG2pStayLabel, 0, a, 0)))
            return false;
        for (G2pArc x : fsa.arcs[a])
            if (!compose(x))
                return false;
        G2pArc* arcs = ws.pool.take(built.size());
        std::copy(built.begin(), built.end(), arcs);
        lattice[s].arcs = arcs;
        lattice[s].count = (uint32_t)built.size();
        // A node is final when the whole word is consumed and the model state is final too; the
        // model's final cost is kept for the path search.
        if (!model.finals.empty() && a == last) {
            const auto f = model.finals.find(m);
            if (f != model.finals.end())
                finals[s] = f->second;
        }
    }
    return true;
}

// Relaxes nodes in topological order: a node is queued when its last incoming arc has been
// handled, so its distance is settled by then. Nodes on a cycle are not released this way.
int g2p_best_path(const std::vector<LatState>& lattice, const std::map<uint32_t, int32_t>& finals,
                  std::vector<std::string>& phones, const G2pModel& model, int64_t* score)
{
    const size_t n = lattice.size();
    std::vector<uint32_t> incoming(n, 0);
    for (const LatState& s : lattice)
        for (uint32_t i = 0; i < s.count; ++i)
            ++incoming[g2p_target(s.arcs[i])];
    std::vector<int64_t> dist(n, kG2pNoPath);
    std::vector<int64_t> pred(n, -1), label(n, -1);
    dist[0] = 0;
    std::deque<uint32_t> queue{0};
    while (!queue.empty()) {
        const uint32_t s = queue.front();
        queue.pop_front();
        for (uint32_t i = 0; i < lattice[s].count; ++i) {
            const G2pArc arc = lattice[s].arcs[i];
            const uint32_t t = g2p_target(arc);
            if (--incoming[t] == 0)
                queue.push_back(t);
            // The strict comparison keeps the first of two equally cheap arcs.
            if (dist[s] + g2p_weight(arc) < dist[t]) {
                dist[t] = dist[s] + g2p_weight(arc);
                pred[t] = s;
                label[t] = g2p_out(arc);
            }
        }
    }
    if (finals.empty()) {
        WKX_LOG(ERROR) << "g2p_wordlat has no endnode" << WKX_ERR_RET(-1);
        return -1;
    }
    int64_t best = kG2pNoPath, chosen = -1;
    for (const auto& f : finals) {
        const int64_t total = dist[f.first] + f.second;
        if (total < best) {
            best = total;
            chosen = f.first;
        }
    }
    // No final node had a total below kG2pNoPath: phones and score are left untouched.
    if (chosen < 0)
        return 0;
    if (score)
        *score = best;
    // Walks the predecessors back to node 0, so the labels come out last first and are read in
    // reverse below. Labels 0 to 2 give no phones, and the step limit bounds the walk.
    std::vector<uint32_t> labels;
    for (int64_t s = chosen, steps = 0; s > 0 && steps < (int64_t)n; s = pred[(size_t)s], ++steps)
        if (label[(size_t)s] > 2)
            labels.push_back((uint32_t)label[(size_t)s]);
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        if (*it >= model.outputNames.size())
            continue;
        const std::string& text = model.outputNames[*it];
        // One output name may hold several phones: "x|y" appends "x" and then "y".
        for (size_t at = 0;;) {
            const size_t bar = text.find('|', at);
            phones.push_back(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
    }
    return 0;
}

} // namespace

// Hands out n arcs in a row from the last chunk. With 500 of 512 used, a request for 20 opens a
// new chunk and leaves the 12 spare places unused. Adding a chunk does not move the arcs of
// earlier ones, so pointers stay valid until clear. A request for 0 takes one place, so the result
// still points at an element.
G2pArc* G2pArcPool::take(size_t n)
{
    if (n == 0)
        n = 1;
    if (n > chunks_.back().size() - used_) {
        chunks_.emplace_back(std::max<size_t>(n, 512));
        used_ = 0;
    }
    G2pArc* p = chunks_.back().data() + used_;
    used_ += n;
    return p;
}

void G2pArcPool::clear()
{
    chunks_.resize(1);
    used_ = 0;
}

// The parts come in a fixed order: input symbols, output symbols, states, finals. On -1 the model
// may be partly filled and must not be used.
int g2p_load_model(G2pModel& model, const uint8_t* image, uint64_t len)
{
    uint64_t at = 0;
    const uint8_t* parts[4];
    uint64_t sizes[4];
    for (int i = 0; i < 4; ++i) {
        ResSectionHead h;
        if (!read_section_head(image + at, len - at, h) || h.storedLen > len - at - kSectionHeadSize)
            return -1;
        parts[i] = image + at + kSectionHeadSize;
        sizes[i] = h.storedLen;
        at += kSectionHeadSize + h.storedLen;
    }
    read_symbols(parts[0], sizes[0], model.inputSymbols, model.inputNames);
    read_symbols(parts[1], sizes[1], model.outputSymbols, model.outputNames);
    for (uint64_t p = 0; p < sizes[2];) {
        if (sizes[2] - p < 4)
            return -1;
        const uint64_t n = read_le(parts[2] + p, 4);
        p += 4;
        // Dividing the bytes left avoids an overflow in 8 * n and refuses a false count before
        // memory is taken for it. A state with 2 arcs takes 4 + 16 = 20 bytes.
        if (n > (sizes[2] - p) / 8)
            return -1;
        G2pArc* arcs = model.arcPool.take((size_t)n);
        for (uint64_t i = 0; i < n; ++i)
            arcs[i] = read_le(parts[2] + p + 8 * i, 8);
        p += 8 * n;
        model.states.push_back(G2pState{(uint32_t)model.states.size(), arcs, (uint32_t)n});
    }
    // The composition follows targets and binary-searches input labels.
    for (const G2pState& s : model.states)
        for (uint32_t i = 0; i < s.count; ++i)
            if (g2p_target(s.arcs[i]) >= model.states.size() || (i && g2p_in(s.arcs[i - 1]) > g2p_in(s.arcs[i])))
                return -1;
    for (uint64_t p = 0; p + 8 <= sizes[3]; p += 8) {
        // The low half is the state and the high half its signed cost: 0x0000000500000003 gives
        // state 3 a cost of 5. A later entry for the same state replaces the earlier one.
        const uint64_t e = read_le(parts[3] + p, 8);
        model.finals[(uint32_t)e] = (int32_t)(uint32_t)(e >> 32);
    }
    return 0;
}

// "Wi-Fi" becomes "wi-fi". An empty word passes; on failure out holds the letters read so far.
bool normalize_word(const std::string& word, std::string& out)
{
    out.clear();
    for (char c : word) {
        if (c >= 'A' && c <= 'Z')
            out.push_back((char)(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || c == '-')
            out.push_back(c);
        else {
            WKX_LOG(ERROR) << "g2p input word: " << word << " has bad character which donot support"
                           << WKX_ERR_RET(-1);
            return false;
        }
    }
    return true;
}

int word_to_phones(G2pWorkspace& ws, const std::string& word, std::vector<std::string>& phones,
                   const G2pModel& model, int64_t* score)
{
    FuncTraceScope trace("word_to_phones");
    Acceptor fsa;
    if (!word_to_fsa(word, fsa, model)) {
        WKX_LOG(ERROR) << "word to fsa err" << WKX_ERR_RET(-1);
        return -1;
    }
    // The composition starts at model state 0, so a model without states must stop here.
    if (model.states.empty()) {
        ws.pool.clear();
        return 0;
    }
    std::vector<LatState> lattice;
    std::map<uint32_t, int32_t> finals;
    // A lattice that grows too large or has no complete path still ends in 0, with no phones
    // added; callers must look at phones to notice it.
    if (g2p_compose(ws, fsa, model, lattice, finals))
        g2p_best_path(lattice, finals, phones, model, score);
    // The lattice points into this pool, so it may be cleared only after the path has been read.
    ws.pool.clear();
    return 0;
}

} // namespace WKX
