// Grapheme-to-phoneme conversion by weighted transduction: a word's acceptor
// of grapheme units composed with the model, the cheapest complete path's
// output labels read as phones.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace WKX {

// weight 0-23, target 24-43, input label 44-53, output label 54-63.
typedef uint64_t G2pArc;
inline uint32_t g2p_weight(G2pArc a) { return (uint32_t)(a & 0xFFFFFF); }
inline uint32_t g2p_target(G2pArc a) { return (uint32_t)(a >> 24) & 0xFFFFF; }
inline uint32_t g2p_in(G2pArc a) { return (uint32_t)(a >> 44) & 0x3FF; }
inline uint32_t g2p_out(G2pArc a) { return (uint32_t)(a >> 54) & 0x3FF; }
inline G2pArc g2p_arc(uint32_t in, uint32_t out, uint32_t target, uint32_t weight)
{
    return (uint64_t)(weight & 0xFFFFFF) | (uint64_t)(target & 0xFFFFF) << 24 | (uint64_t)(in & 0x3FF) << 44 |
           (uint64_t)(out & 0x3FF) << 54;
}
enum { kG2pStayLabel = 1023, kG2pNoPath = 900000000 };

// Arcs in chunks of 512; a run longer than a chunk has a chunk of its own.
// clear keeps the first chunk.
class G2pArcPool {
public:
    G2pArcPool() { chunks_.emplace_back(512); }
    G2pArc* take(size_t n);
    void clear();

private:
    std::vector<std::vector<G2pArc>> chunks_;
    size_t used_ = 0;
};

struct G2pState {
    uint32_t id;
    const G2pArc* arcs;
    uint32_t count;
};

struct G2pModel {
    std::unordered_map<std::string, uint32_t> inputSymbols{11};
    std::vector<std::string> inputNames;
    std::unordered_map<std::string, uint32_t> outputSymbols{11};
    std::vector<std::string> outputNames;
    std::vector<G2pState> states;
    std::unordered_map<uint32_t, int32_t> finals{11};
    G2pArcPool arcPool;
};

struct G2pWorkspace {
    G2pArcPool pool;
};

// Fills the model from its image of four parts, each behind a section head.
// 0; -1 for parts, arcs or targets beyond the image or the states.
int g2p_load_model(G2pModel& model, const uint8_t* image, uint64_t len);
// Lower case; false (and the log) for a character outside A-Z, a-z and "-".
bool normalize_word(const std::string& word, std::string& out);
// Appends the word's phones; -1 when the word cannot become an acceptor.
// score, when given, receives the chosen path's total.
int word_to_phones(G2pWorkspace& ws, const std::string& word, std::vector<std::string>& phones,
                   const G2pModel& model, int64_t* score = nullptr);

} // namespace WKX
