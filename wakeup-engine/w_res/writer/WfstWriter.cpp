/*
 * Serialises decoding graphs, symbol tables and grammars into little-endian byte images. The image
 * writers lay out plain bytes with put and put_at; the wrapping functions then add heads, digests,
 * byte substitution and Snappy compression. A graph image passes through write_container_section
 * and then write_container, while grammar sections are joined by write_grammar_image and
 * compressed as a whole by write_grammar. Sizes and digests are taken at fixed points of these
 * chains, so the order of the steps is part of the format.
 */
#include "ModelFile.h"
#include "ResLoader.h"
#include "ResWriter.h"
#include "wkx_subst_tables.h"

#include <algorithm>
#include <cstring>
#include <snappy.h>

namespace WKX {

namespace {
// Appends the low n bytes, lowest first: 0x1234 with n = 2 gives 34 12. Higher bits are dropped
// without notice, and n may not exceed 8.
void put(std::string& s, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        s.push_back((char)(v >> (8 * i)));
}
// Overwrites bytes in place, so s must already reach at least at + n.
void put_at(std::string& s, size_t at, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        s[at + i] = (char)(v >> (8 * i));
}
std::string head(const std::string& type, uint16_t count, const std::string& md5, uint64_t stored,
                 const char* cipher, uint64_t decompressed)
{
    std::string h(kSectionHeadSize, '\0');
    write_section_head(reinterpret_cast<uint8_t*>(&h[0]), type.c_str(), count, md5.c_str(), stored, cipher,
                       decompressed);
    return h;
}
// The last text gets its NUL too, so the list is as long as the texts plus one byte per text.
std::string text_list(const std::vector<std::string>& texts)
{
    std::string t;
    for (const std::string& s : texts)
        t += s + std::string(1, '\0');
    return t;
}
} // namespace

std::string write_snappy_unit(const std::string& data)
{
    std::string raw;
    ::snappy::Compress(data.data(), data.size(), &raw);
    std::string unit;
    // The length counts its own four bytes but not the padding. With 10 compressed bytes it says
    // 14, and the unit is then padded to 16.
    put(unit, raw.size() + 4, 4);
    unit += raw;
    unit.resize((unit.size() + 3) & ~(size_t)3, '\0');
    return unit;
}

// Applies the inverse of the table before compressing, so a reader that decompresses and then maps
// through kWkxWfstTable gets the image back.
std::string write_family_unit(const std::string& image)
{
    uint8_t inverse[256];
    wkx_invert_table(kWkxWfstTable, inverse);
    std::string stored = image;
    for (char& c : stored)
        c = (char)inverse[(uint8_t)c];
    return write_snappy_unit(stored);
}

std::string write_container_section(const std::string& type, const std::string& image)
{
    // A G2P section is a bare head with size 0; the image argument is not used.
    if (type == "G2P")
        return head(type, 1, "", 0, "NULL", 0);
    const std::string unit = write_family_unit(image);
    // The digest and the last size describe the plain image, while the stored size is that of the
    // compressed unit with its prefix and padding.
    return head(type, 1, md5_hex(image.data(), image.size()), unit.size(), "NULL", image.size()) + unit;
}

std::string write_container(const std::vector<std::string>& sections)
{
    std::string body;
    for (const std::string& s : sections)
        body += s;
    return head("WfstRes", (uint16_t)sections.size(), md5_hex(body.data(), body.size()), body.size(), "NULL", 0) +
           body;
}

// The layout is head, 8-byte nodes, 4-byte end ids, then 10-byte arcs. With 2 nodes and 1 end, the
// arcs start 20 bytes after the head.
std::string write_wfst_image(const std::vector<WfstNodeSpec>& nodes, const std::vector<uint32_t>& ends,
                             uint32_t aux)
{
    std::string img(kWfstImageHeadSize, '\0'), nodeBytes, arcBytes;
    int32_t first = 0, maxLevel = 0;
    // Packs a 16-bit cost, a 23-bit target and a 23-bit label; the last two bytes stay zero. The
    // label's lowest bit shares byte 4 with the target's top bits: target 5 and label 3 give 05 00
    // 80 01 in bytes 2 to 5.
    auto arc = [&arcBytes](const WfstArcSpec& a) {
        uint8_t b[10] = {};
        b[0] = (uint8_t)a.cost;
        b[1] = (uint8_t)(a.cost >> 8);
        b[2] = (uint8_t)a.target;
        b[3] = (uint8_t)(a.target >> 8);
        b[4] = (uint8_t)((a.target >> 16) & 0x7F) | (uint8_t)((a.label & 1) << 7);
        b[5] = (uint8_t)(a.label >> 1);
        b[6] = (uint8_t)(a.label >> 9);
        b[7] = (uint8_t)((a.label >> 17) & 0x3F);
        arcBytes.append(reinterpret_cast<char*>(b), 10);
    };
    // The node is copied, so sorting leaves the caller's arcs alone. Arcs of equal cost keep their
    // given order.
    for (WfstNodeSpec n : nodes) {
        auto byCost = [](const WfstArcSpec& a, const WfstArcSpec& b) { return a.cost < b.cost; };
        std::stable_sort(n.emitting.begin(), n.emitting.end(), byCost);
        std::stable_sort(n.nonEmitting.begin(), n.nonEmitting.end(), byCost);
        nodeBytes.push_back((char)n.level);
        // Index of the node's first arc, in 24 bits. Emitting arcs come first, so the others start
        // at this index plus the emitting count.
        put(nodeBytes, (uint32_t)first, 3);
        put(nodeBytes, n.emitting.size(), 2);
        put(nodeBytes, n.nonEmitting.size(), 2);
        for (const WfstArcSpec& a : n.emitting)
            arc(a);
        for (const WfstArcSpec& a : n.nonEmitting)
            arc(a);
        first += (int32_t)(n.emitting.size() + n.nonEmitting.size());
        maxLevel = std::max<int32_t>(maxLevel, n.level);
    }
    put_at(img, 0, 1000, 2);
    put_at(img, 16, nodes.size(), 4);
    put_at(img, 20, ends.size(), 4);
    put_at(img, 24, aux, 4);
    put_at(img, 28, (uint16_t)maxLevel, 2);
    img += nodeBytes;
    for (uint32_t e : ends)
        put(img, e, 4);
    return img + arcBytes;
}

std::string write_state_map_image(const std::vector<int16_t>& ids)
{
    std::string img;
    for (int16_t v : ids)
        put(img, (uint16_t)v, 2);
    return img;
}

std::string write_triphone_syms_image(const std::vector<std::string>& phones,
                                      const std::vector<TriphoneSpec>& triphones)
{
    const uint32_t p = (uint32_t)phones.size();
    std::vector<std::vector<TriphoneSpec>> runs((size_t)p * p);
    // Phone ids a and b index the grid directly and must be below p.
    for (const TriphoneSpec& t : triphones)
        runs[(size_t)t.a * p + t.b].push_back(t);
    std::vector<uint32_t> table((size_t)p * p);
    for (size_t d = 0; d < runs.size(); ++d) {
        std::sort(runs[d].begin(), runs[d].end(),
                  [](const TriphoneSpec& x, const TriphoneSpec& y) { return x.c < y.c; });
        // A directory word holds the run's start in 23 bits and its length in the upper 9. The
        // start counts words from the beginning of the table, so it must be read before the run is
        // appended. With p = 2 the first run starts at word 4.
        table[d] = ((uint32_t)table.size() & 0x7FFFFF) | (uint32_t)runs[d].size() << 23;
        if (runs[d].empty())
            table[d] = 0;
        for (const TriphoneSpec& t : runs[d])
            table.push_back(((uint32_t)t.c & 0x3FF) | (uint32_t)t.id << 10);
    }
    std::string tab;
    for (uint32_t v : table)
        put(tab, v, 4);
    const std::string names = text_list(phones);
    return head("NULL", 1, "", tab.size(), "NULL", 0) + tab + head("NULL", 1, "", names.size(), "NULL", 0) + names;
}

std::string write_word_syms_image(const std::vector<std::string>& words, int type,
                                  const std::vector<std::vector<std::vector<uint32_t>>>& lists,
                                  const std::vector<std::string>& listNames)
{
    const int32_t w = (int32_t)words.size();
    std::string text = text_list(words), lens, vals, areaLens, listData, counts;
    for (int32_t i = 0; i < w; ++i) {
        // Length and index take one byte each, so they are exact up to 255.
        lens.push_back((char)words[(size_t)i].size());
        vals.push_back((char)i);
        areaLens.push_back('\0');
        const std::vector<std::vector<uint32_t>> none;
        const auto& ls = (size_t)i < lists.size() ? lists[(size_t)i] : none;
        counts.push_back((char)ls.size());
        // A word's record is its list count, the list lengths, then the values in four bytes each.
        // Lists {7} and {8, 9} give the bytes 2, 1, 2 and then 12 bytes of values.
        listData.push_back((char)ls.size());
        for (const auto& l : ls)
            listData.push_back((char)l.size());
        for (const auto& l : ls)
            for (uint32_t v : l)
                put(listData, v, 4);
    }
    const std::string names = text_list(listNames);
    std::string img(64, '\0');
    // Notes the current end of the image as the offset, then appends. The first part lands at 64,
    // and an empty part shares its offset with the next one.
    auto region = [&img](int at, const std::string& part) {
        put_at(img, (size_t)at, img.size(), 4);
        img += part;
    };
    put_at(img, 4, (uint16_t)type, 2);
    region(8, text);
    region(12, lens);
    region(16, "");
    region(20, "");
    region(24, vals);
    region(28, areaLens);
    region(32, listData);
    region(36, counts);
    region(40, names);
    put_at(img, 44, (uint32_t)w, 4);
    put_at(img, 48, 0, 4);
    put_at(img, 52, text.size(), 4);
    put_at(img, 56, 0, 4);
    put_at(img, 60, names.size(), 4);
    return img;
}

std::string write_g2p_image(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                            const std::vector<std::vector<G2pArcSpec>>& states,
                            const std::vector<std::pair<uint32_t, int32_t>>& finals)
{
    std::string st, fin;
    for (const auto& arcs : states) {
        put(st, arcs.size(), 4);
        std::vector<G2pArcSpec> sorted = arcs;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const G2pArcSpec& a, const G2pArcSpec& b) { return a.in < b.in; });
        // From the low end an arc is 24 bits of weight, 20 of target, 10 of in and 10 of out.
        // Weight 10, target 2, in 1, out 3 are stored as 0A 00 00 02 00 10 C0 00.
        for (const G2pArcSpec& a : sorted)
            put(st,
                ((uint64_t)a.weight & 0xFFFFFF) | ((uint64_t)a.target & 0xFFFFF) << 24 |
                    ((uint64_t)a.in & 0x3FF) << 44 | ((uint64_t)a.out & 0x3FF) << 54,
                8);
    }
    for (const auto& f : finals)
        put(fin, (uint64_t)f.first | (uint64_t)(uint32_t)f.second << 32, 8);
    std::string img;
    for (const std::string& part : {text_list(inputs), text_list(outputs), st, fin})
        img += head("NULL", 1, "", part.size(), "NULL", 0) + part;
    return img;
}

// With fixedSize 0 a length byte precedes each entry: {1, 2} in one-byte values becomes 02 01 02.
// Otherwise no length is written, and entries must hold fixedSize values for a reader to find
// them.
std::string write_gram_mapping(int8_t fixedSize, const std::vector<std::vector<uint16_t>>& entries, int valueSize)
{
    std::string s(16, '\0');
    s[0] = (char)fixedSize;
    for (const auto& e : entries) {
        if (fixedSize == 0)
            s.push_back((char)e.size());
        for (uint16_t v : e)
            put(s, v, valueSize);
    }
    return s;
}

std::string write_gram_g2p(const std::string& body)
{
    return head("g2pmodel", 1, md5_hex(body.data(), body.size()), body.size(), "NULL", 0) + body;
}

std::string write_grammar_image(const std::vector<GramSection>& sections)
{
    std::string body;
    for (const GramSection& s : sections) {
        std::string data = s.data;
        // The inverse table is applied to a copy, and the head then says "encrypt" whatever
        // s.cipher holds.
        if (s.encrypt) {
            uint8_t inverse[256];
            wkx_invert_table(kWkxLoadTable, inverse);
            for (char& c : data)
                c = (char)inverse[(uint8_t)c];
        }
        body += head(s.name, 1, "", data.size(), s.encrypt ? "encrypt" : s.cipher.c_str(), 0) + data;
        // Pads the body to a multiple of 16, so 100 bytes grow to 112. The section's own size
        // leaves the padding out; the outer size and digest include it.
        body.resize((body.size() + 15) & ~(size_t)15, '\0');
    }
    return head("WKX_GRAM", (uint16_t)sections.size(), md5_hex(body.data(), body.size()), body.size(), "NULL", 0) +
           body;
}

std::string write_grammar(const std::vector<GramSection>& sections)
{
    // The outer head is compressed along with the body, so nothing of it can be read before
    // decompression.
    return write_snappy_unit(write_grammar_image(sections));
}

} // namespace WKX
