// Named-entry tables, model files and the DNNs built from them: the header
// parser's edge cases, the file's checks, and networks whose every field
// equals what was written.
#include "DNNMemResWkx.h"
#include "DNNMemResWkxFix.h"
#include "CNNMemRes.h"
#include "DNNMemResDecConfidence.h"
#include "StateArcNet.h"
#include "DNNMemResWkxSparseFix.h"
#include "MlpResHeader.h"
#include "ModelFile.h"
#include "res_fixture.h"
#include "ResLoader.h"

#include <snappy.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using restest::key;
using WKX::ModelEntry;

namespace {

// Gives the bytes of the values as they lie in memory, in the machine's byte order, with no header
// or terminator. An empty vector gives an empty string.
template <class T>
std::string raw(const std::vector<T>& v)
{
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// rows x cols values of T counting up from start.
template <class T>
ModelEntry entry(const std::string& name, const char* type, int rows, int cols, T start = 1, uint32_t qlo = 0,
                 uint32_t qhi = 0)
{
    // Values run row by row, so row r, column c holds start + r * cols + c, which is how the
    // expected numbers in these tests are derived. With 0 columns the data is empty while the
    // entry still declares its rows.
    std::vector<T> v((size_t)rows * cols);
    // The cast lets long runs in narrow types wrap, as for the 64 x 64 int8_t weights; tests on
    // those compare two copies and not single values.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (T)(start + (T)i);
    ModelEntry e;
    e.name = name;
    e.type = type;
    e.rows = rows;
    e.cols = cols;
    e.qlo = qlo;
    e.qhi = qhi;
    e.data = raw(v);
    return e;
}

// The first 13400 bytes of a table are its header and the entry data follows. The table must be at
// least that long, since the size is an unsigned subtraction. The parser receives pointers into
// the string, so callers keep it in a local that outlives the parser.
WKX::MlpHeaderParser parse(const std::string& table)
{
    return WKX::MlpHeaderParser(WKX::MlpResHeaderV3::layout, table.data(), table.data() + 13400, table.size() - 13400);
}

// Returns a borrowed pointer that is valid while the resource stays loaded, or nullptr when there
// is no link or the network is of another kind. It fits only resources whose object is a
// WkxMemResBase; keyword resources hold a KeywordNet and are cast separately.
template <class Net>
Net* net_of(IRes_mgr* mgr, const ResSet& k)
{
    WKX::GeneralResourceLink* link = WKX::as_link(mgr->Res_query(&k));
    return link ? WKX::mem_res_cast<Net>(static_cast<WKX::WkxMemResBase*>(link->pResObj_)) : nullptr;
}

// Wraps an image the way a model file is stored: a little-endian length that includes its own 4
// bytes, then the snappy data. Tests use it to get an altered image past unpacking, so that a
// later check is the one that answers.
std::string pack(const std::string& image)
{
    std::string packed;
    snappy::Compress(image.data(), image.size(), &packed);
    std::string block(4, '\0');
    const uint32_t total = (uint32_t)packed.size() + 4;
    for (int i = 0; i < 4; ++i)
        block[i] = (char)(total >> (8 * i));
    return block + packed;
}

// Stores the digest of everything from byte 84 on as 32 hex digits and a NUL, 33 bytes. It must
// run after the last change to that range, or the digest check refuses the image before the check
// under test is reached.
void fix_md5(std::string& image)
{
    std::memcpy(&image[WKX::kModelMd5At], WKX::md5_hex(image.data() + 84, image.size() - 84).c_str(), 33);
}

// A float DNN of two layers over 3 inputs.
std::vector<ModelEntry> float_dnn()
{
    // Weights are outputs by inputs: 5 x 3, then 4 x 5, with biases of 5 and 4. Keep the order,
    // because tests pick entries by position: index 0 is mean, 3 is weights12 and 6 is bias3.
    return {entry<float>("mean", "float", 3, 1, 0.5f),     entry<float>("var", "float", 3, 1, 2.0f),
            entry<float>("pri", "float", 4, 1, -1.0f),      entry<float>("weights12", "float", 5, 3, 10.0f),
            entry<float>("bias2", "float", 1, 5, 100.0f),   entry<float>("weights23", "float", 4, 5, 20.0f),
            entry<float>("bias3", "float", 1, 4, 200.0f)};
}

} // namespace

TEST(MlpHeader, LookupsOffsetsAndCounters)
{
    const std::string empty = WKX::write_mlp_table("MLP_RES_DNN", {}, {});
    WKX::MlpHeaderParser none = parse(empty);
    uint8_t buf[64];
    float* out = nullptr;
    EXPECT_EQ(none.find_entry("mean"), -1);
    EXPECT_EQ(none.count_numbered("bias*"), 0);
    EXPECT_EQ(none.count_layers_by_pattern("conv*_bias"), 0);
    EXPECT_EQ(none.count_layers_by_prefix("conv"), 0);
    EXPECT_EQ(none.aligned_element_total(), 0u);
    // An absent entry answers with all bits set, which stays distinct from an entry whose pair is
    // 0 and 0.
    EXPECT_EQ(none.get_entry_pair("mean"), ~0ull);
    // The return value is the next write position. For an absent name it does not move, and out is
    // still set to that position instead of staying null.
    EXPECT_EQ(none.register_value_typed<float>("mean", &out, buf), buf);
    EXPECT_EQ((uint8_t*)out, buf);

    // Duplicates: the first is used, offsets step over both; an unknown type
    // takes no bytes.
    const std::string t = WKX::write_mlp_table(
        "X", {entry<int16_t>("a", "short", 1, 2, 1, 7, 9), entry<int16_t>("a", "short", 1, 2, 50),
              entry<int8_t>("odd", "quad", 1, 1, 0), entry<int16_t>("b", "short", 1, 1, 77),
              entry<int16_t>("prj3_bias", "short", 1, 1), entry<int16_t>("prj10_bias", "short", 1, 1),
              entry<int16_t>("prjx_bias", "short", 1, 1), entry<int16_t>("conv1_bias", "short", 1, 1),
              entry<int16_t>("CONV2_bias", "short", 1, 1), entry<int16_t>("conv_3_x_bias", "short", 1, 1)},
        {{"nwinsize", "5"}});
    // The writer packs the unknown type's byte; the table says it takes none.
    std::string table = t;
    // The two "a" entries hold two shorts each, 4 + 4 bytes, so the byte of "odd" sits at offset 8
    // of the data. Removing it puts "b" at the offset where the parser looks for it.
    table.erase(13400 + 8, 1);
    WKX::MlpHeaderParser h = parse(table);
    h.bind_block(buf, sizeof buf);
    EXPECT_EQ(h.find_entry("a"), 0);
    EXPECT_EQ(h.entry_offset(1), 4u);
    EXPECT_EQ(h.entry_offset(3), 8u) << "the unknown type is empty";
    int16_t* b = nullptr;
    h.register_value_typed<int16_t>("b", &b, buf);
    EXPECT_EQ(b[0], 77);
    int16_t* a = nullptr;
    h.register_value_typed<int16_t>("a", &a, buf);
    EXPECT_EQ(a[1], 2) << "the first entry of the name";
    // qhi goes into the upper 32 bits and qlo into the lower. The second "a" carries 0 and 0, so 9
    // and 7 prove that the first was read.
    EXPECT_EQ(h.get_entry_pair("a"), (uint64_t)9 << 32 | 7);
    // Three names have this shape, prj3_bias, prj10_bias and prjx_bias, but the count is 1: the
    // star is not a free wildcard here.
    EXPECT_EQ(h.count_numbered("prj*_bias"), 1);
    // In this count the star takes any text and letter case does not matter: conv1_bias,
    // CONV2_bias and conv_3_x_bias all count.
    EXPECT_EQ(h.count_layers_by_pattern("conv*_bias"), 3);
    EXPECT_EQ(h.count_layers_by_pattern("conv*_bias_and_more"), 0) << "16 characters or more";
    EXPECT_EQ(h.param_value(h.find_param("nwinsize")), "5");
    EXPECT_EQ(h.find_param("other"), -1);
    EXPECT_FALSE(h.overrun());
}

TEST(MlpHeader, PaddedAndUnpaddedCopies)
{
    const std::string t = WKX::write_mlp_table("X",
                                               {entry<float>("row", "float", 1, 40), entry<float>("m", "float", 3, 40),
                                                entry<float>("v", "float", 40, 1), entry<float>("big", "float", 33, 65)},
                                               {});
    WKX::MlpHeaderParser h = parse(t);
    // A dimension of 1 stays 1 and others round up to a multiple of 32: 1 x 40 becomes 1 x 64, 3 x
    // 40 becomes 32 x 64, 40 x 1 becomes 64 x 1 and 33 x 65 becomes 64 x 96.
    EXPECT_EQ(h.aligned_element_total(), 64u + 32 * 64 + 64 + 64 * 96);
    // Filled with -1 so that a 0 found in the padding was written by the copy and was not there
    // before.
    std::vector<float> block(h.aligned_element_total(), -1.0f);
    uint8_t* at = reinterpret_cast<uint8_t*>(block.data());
    h.bind_block(at, block.size() * 4);
    float *row, *m, *v, *big;
    at = h.register_value_typed<float>("row", &row, at);
    EXPECT_EQ(at - reinterpret_cast<uint8_t*>(row), 64 * 4);
    at = h.register_value_typed<float>("m", &m, at);
    EXPECT_EQ(at - reinterpret_cast<uint8_t*>(m), 32 * 64 * 4);
    // Row 1 starts after 40 values counted from 1, so it opens with 41, at index 64. Index 40 is
    // padding inside row 0, and 3 * 64 is the first padding row.
    EXPECT_EQ(m[64], 41.0f) << "rows 64 apart";
    EXPECT_EQ(m[40], 0.0f);
    EXPECT_EQ(m[3 * 64], 0.0f);
    at = h.register_value_typed<float>("v", &v, at);
    EXPECT_EQ(at - reinterpret_cast<uint8_t*>(v), 64 * 4);
    at = h.register_value_typed<float>("big", &big, at);
    // Row 1, column 64 is 1 + 65 + 64 = 130, at a row distance of 96. The last value, row 32,
    // column 64, is 33 * 65 = 2145.
    EXPECT_EQ(big[96 + 64], 130.0f);
    EXPECT_EQ(big[96 + 65], 0.0f);
    EXPECT_EQ(big[96 * 32 + 64], 33.0f * 65);
    EXPECT_EQ(big[96 * 33], 0.0f);
    EXPECT_EQ(at, reinterpret_cast<uint8_t*>(block.data() + block.size())) << "the block exactly filled";
    EXPECT_FALSE(h.overrun());
    // The eight floats after the 40 bound ones are a margin, where a copy running too far would
    // show.
    std::vector<float> flat(40 + 8, -1.0f);
    float* r2 = nullptr;
    uint8_t* const flatAt = reinterpret_cast<uint8_t*>(flat.data());
    h.bind_block(flatAt, 40 * 4);
    EXPECT_EQ(h.register_value_typed_noalign<float>("row", &r2, flatAt), flatAt + 40 * 4);
    EXPECT_EQ(flat[39], 40.0f);
    EXPECT_FALSE(h.overrun());

    // Copies that would pass the bound block's end write nothing and refuse
    // the model; so does any copy before a block is bound.
    struct Past {
        const char* name;
        bool padded;
        uint8_t* dst;
    };
    // The bound block holds exactly 40 floats. In turn: 40 values starting one float late, a row
    // padded to 64, 120 values, a start before the block, and a start beyond its end.
    const Past past[] = {{"row", false, flatAt + 4}, {"row", true, flatAt}, {"m", false, flatAt},
                         {"row", false, flatAt - 4}, {"row", false, flatAt + 41 * 4}};
    for (const Past& p : past) {
        // A new parser for each case, so overrun() speaks for this copy alone.
        WKX::MlpHeaderParser b = parse(t);
        b.bind_block(flatAt, 40 * 4);
        std::fill(flat.begin(), flat.end(), -1.0f);
        float* o = nullptr;
        uint8_t* next = p.padded ? b.register_value_typed<float>(p.name, &o, p.dst)
                                 : b.register_value_typed_noalign<float>(p.name, &o, p.dst);
        // A refused copy returns the position it was given, so the caller cannot mistake it for
        // progress.
        EXPECT_EQ(next, p.dst) << p.name << " at " << (p.dst - flatAt);
        EXPECT_TRUE(b.overrun()) << p.name << " at " << (p.dst - flatAt);
        EXPECT_EQ(std::count(flat.begin(), flat.end(), -1.0f), (long)flat.size()) << "nothing written";
    }
    // Rows without values: nothing to copy, at once.
    const std::string tall = WKX::write_mlp_table("X", {entry<float>("tall", "float", 0x7fffffff, 0)}, {});
    WKX::MlpHeaderParser ht = parse(tall);
    ht.bind_block(flatAt, 40 * 4);
    float* o2 = nullptr;
    EXPECT_EQ(ht.register_value_typed<float>("tall", &o2, flatAt), flatAt);
    EXPECT_FALSE(ht.overrun());
    WKX::MlpHeaderParser unbound = parse(t);
    float* o = nullptr;
    unbound.register_value_typed_noalign<float>("row", &o, flatAt);
    EXPECT_TRUE(unbound.overrun());
    EXPECT_EQ(flat[0], -1.0f);
    // A copy wider than the entry's own type would read past the data area.
    const std::string narrow = WKX::write_mlp_table("X", {entry<int8_t>("n", "char", 64, 64)}, {});
    WKX::MlpHeaderParser hn = parse(narrow);
    // The target has room for all 64 x 64 floats, so the refusal comes from the source side: the
    // entry holds 4096 bytes and the copy would read 16384.
    std::vector<float> wide(64 * 64);
    float* w = nullptr;
    hn.bind_block(reinterpret_cast<uint8_t*>(wide.data()), wide.size() * 4);
    hn.register_value_typed<float>("n", &w, reinterpret_cast<uint8_t*>(wide.data()));
    EXPECT_TRUE(hn.overrun());
}

// Each bad image differs from a loadable one in one respect where possible, and the code shows
// which check answered. The same key serves throughout, so a leftover from one row would disturb
// the next.
TEST(ModelFile, ChecksOfTheImage)
{
    restest::Manager m;
    const ResSet k = key(1, "WKX_MLP");
    const std::string body = WKX::write_mlp_table("MLP_RES_DNN_FLOAT", float_dnn(), {});
    // The digest is recomputed to cover the extra byte, so the length check answers, with 60011.
    std::string longer = WKX::write_model_image("DNN", body, false) + '\0';
    fix_md5(longer);
    // This image also has the extra byte, but its digest is left stale. The answer is 60007 and
    // not 60011, so the digest is checked before the length.
    std::string changed = WKX::write_model_image("DNN", body, false) + '\0';
    changed[600] ^= 1;
    std::string format2 = WKX::write_model_image("DNN", body, false, 2);
    // Eight bytes write "ENCRYPT" with its NUL into the cipher field while the body stays plain.
    // That it loads shows the field is not acted on in format 2.
    std::memcpy(&format2[84 + WKX::kSectionCipherAt], "ENCRYPT", 8);
    fix_md5(format2);
    std::string magic = WKX::write_model_image("DNN", body, false);
    // Byte 0 lies before the digested range, which starts at 84, so no new digest is needed.
    magic[0] = 'S';
    std::vector<ModelEntry> nine;
    for (int l = 0; l < 9; ++l) { // bias1 .. bias9: nine layers counted
        nine.push_back(entry<int16_t>("weights" + std::to_string(l) + std::to_string(l + 1), "short", 2, 2));
        nine.push_back(entry<int16_t>("bias" + std::to_string(l + 1), "short", 1, 2));
    }
    // Dimensions of 640 GB over no data: the block is sized by them.
    std::vector<ModelEntry> huge = float_dnn();
    // 400000 x 400000 floats of 4 bytes make 640 GB. The data is cleared, so only the declared
    // dimensions are large.
    huge[3].rows = huge[3].cols = 400000;
    huge[3].data.clear();
    std::vector<ModelEntry> narrow = float_dnn();
    // Four chars hold 4 bytes where four floats need 16. As the last entry it has no neighbour
    // whose bytes could cover the extra read.
    narrow[6] = entry<int8_t>("bias3", "char", 1, 4); // the last entry, read as floats: four times its bytes
    std::string many;
    for (int i = 0; i < 301; ++i)
        many += "layer { name: \"conv" + std::to_string(i) + "\" }\n";
    const std::string cnnMany =
        WKX::write_enn_body(WKX::write_cnn_table("MLP_RES_CNN_FLOAT", {entry<float>("mean", "float", 1, 1)}), many);
    struct Row {
        const char* name;
        std::string file;
        int code;
    };
    // The "not snappy" row states a correct total of 8, so the length passes and the unpacking
    // itself fails, with 60008. Most refusals of the content give 60007, wrong sizes 60011 and no
    // data at all 60005.
    const Row rows[] = {
        {"a last entry narrower than its copy", WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN_FLOAT", narrow, {}),
                                                             false),
         60007},
        {"301 CNN layer records", WKX::write_model("MLP_ENN", cnnMany, false), 60007},
        {"a block of 640 GB declared", WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN_FLOAT", huge, {}), false),
         60007},
        {"one byte longer", pack(longer), 60011},
        {"changed body", pack(changed), 60007},
        {"format 2 with ENCRYPT used as stored", pack(format2), 0},
        {"enciphered", WKX::write_model("DNN", body, true), 0},
        {"magic", pack(magic), 60007},
        {"not snappy", std::string("\x08\0\0\0\xff\xff\xff\xff", 8), 60008},
        {"unknown table type", WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_X", {}, {}), false), 60007},
        {"nine fixed layers", WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN_CHAR", nine, {}), false),
         60007},
        {"ENN", WKX::write_model("MLP_ENN", body, false), 60007},
        {"age body short", WKX::write_model("MLP_AGE", "tiny", false), 60011},
        {"empty", std::string(), 60005},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(m.addM(k, r.file), r.code) << r.name;
        // A loaded model is deleted because the next row uses the same key, and a memory add on a
        // loaded key answers 0 without reading its bytes.
        if (r.code == 0)
            EXPECT_EQ(m.mgr->Res_delete(&k), 0) << r.name;
        else
            EXPECT_EQ(m.mgr->Res_query(&k), nullptr) << r.name << ": nothing kept";
    }
}

TEST(ModelFile, FloatFixedAndSparseNetworksAsWritten)
{
    restest::Manager m;
    const ResSet f = key(1, "WKX_MLP"), x = key(2, "WKX_MLP"), s = key(3, "WKX_MLP"), age = key(4, "WKX_AGE"),
                 shortMean = key(5, "WKX_MLP"), noMean = key(6, "WKX_GENDER");
    // The type "MLP_RES_DNN" does not settle the number format. The float mean entry makes this a
    // float network; the same type with a short mean, further down, gives a fixed-point one.
    ASSERT_EQ(m.addM(f, WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN", float_dnn(), {}), false)), 0);
    WKX::DNNMemResWkx* net = net_of<WKX::DNNMemResWkx>(m.mgr, f);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->layerCount, 2);
    EXPECT_EQ(net->meanDim, 3u);
    EXPECT_EQ(net->priDim, 4u);
    EXPECT_EQ(net->get_input_dim(), 3u);
    EXPECT_EQ(net->get_output_count(), 4u);
    EXPECT_EQ(net->get_prior(), net->pri);
    EXPECT_EQ((uintptr_t)net->block % 32, 0u);
    // rows and cols hold the padded sizes, 5 x 3 stored as 32 x 32, while meanDim and priDim keep
    // the written 3 and 4.
    EXPECT_EQ(net->rows[0], 32u);
    EXPECT_EQ(net->cols[0], 32u);
    EXPECT_EQ(net->rows[1], 32u);
    EXPECT_EQ(net->mean[2], 2.5f);
    EXPECT_EQ(net->var[0], 2.0f);
    EXPECT_EQ(net->pri[3], 2.0f);
    // weights12 counts from 10 in rows of 3, so row 1, column 2 is 10 + 3 + 2 = 15, found at 32 +
    // 2. Index 3 is the first padding cell of row 0.
    EXPECT_EQ(net->weights[0][32 + 2], 15.0f) << "row 1, column 2 of weights12";
    EXPECT_EQ(net->weights[0][3], 0.0f);
    EXPECT_EQ(net->bias[1][3], 203.0f);
    EXPECT_EQ(WKX::mem_res_cast<WKX::DNNMemResWkxFix>(net), nullptr) << "a reader refuses another kind";

    // Fixed point: three layers from bias2..bias4, 16-bit then 8-bit weights.
    const std::vector<ModelEntry> fix = {
        entry<int16_t>("mean", "short", 40, 1, 1, 11, 12), entry<int16_t>("var", "short", 40, 1, 3),
        entry<int16_t>("pri", "short", 2, 1, 5, 13, 14),   entry<int16_t>("weights12", "short", 33, 65, 1, 1, 2),
        entry<int16_t>("bias2", "short", 1, 33, 9, 3, 4), entry<int8_t>("weights23", "char", 4, 33, 1, 5, 6),
        entry<int16_t>("bias3", "short", 1, 4, 2),         entry<int8_t>("weights34", "char", 2, 4, -3),
        entry<int16_t>("bias4", "short", 1, 2, 7, 7, 8)};
    ASSERT_EQ(m.addM(x, WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN_CHAR", fix, {}), false)), 0);
    WKX::DNNMemResWkxFix* fx = net_of<WKX::DNNMemResWkxFix>(m.mgr, x);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->layerCount, 3);
    EXPECT_EQ(fx->rows[0], 64u) << "33 x 65 as 64 x 96";
    EXPECT_EQ(fx->cols[0], 96u);
    EXPECT_EQ(fx->cols[2], 32u);
    // The layer's element width must be known before the cast: weights[0] is 16-bit here and
    // weights[2] is 8-bit. The value is the last one written, row 32, column 64.
    EXPECT_EQ(static_cast<int16_t*>(fx->weights[0])[96 * 32 + 64], 33 * 65);
    EXPECT_EQ(static_cast<int16_t*>(fx->weights[0])[65], 0);
    EXPECT_EQ(static_cast<int8_t*>(fx->weights[2])[32 + 3], 4) << "-3 + 7";
    EXPECT_EQ(fx->mean[39], 40);
    EXPECT_EQ(fx->mean[40], 0) << "40 x 1 as 64 x 1";
    EXPECT_EQ(fx->bias[2][1], 8);
    // The lo and hi of each pair are the last two numbers of its entry above. var and weights34
    // gave none, so theirs are 0, unlike the all-ones of an absent entry.
    EXPECT_EQ(fx->meanQ.lo, 11u);
    EXPECT_EQ(fx->priQ.hi, 14u);
    EXPECT_EQ(fx->weightsQ[0].hi, 2u);
    EXPECT_EQ(fx->biasQ[2].lo, 7u);
    EXPECT_EQ(fx->varQ.lo, 0u);
    EXPECT_EQ(fx->weightsQ[2].lo, 0u);

    const std::vector<ModelEntry> sparse = {
        entry<int32_t>("mean", "int", 3, 1, 4), entry<int32_t>("var", "int", 3, 1), entry<int16_t>("pri", "short", 1, 40),
        entry<int16_t>("weights12", "short", 2, 3), entry<int32_t>("bias2", "int", 1, 2, 5, 21, 22),
        entry<int8_t>("weights12_index", "char", 2, 3, 9)};
    ASSERT_EQ(m.addM(s, WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN_SPARSE", sparse, {{"nwinsize", "7"}}),
                                         false)),
              0);
    WKX::DNNMemResWkxSparseFix* sp = net_of<WKX::DNNMemResWkxSparseFix>(m.mgr, s);
    ASSERT_NE(sp, nullptr);
    // Comes from the table's nwinsize parameter, not from an entry.
    EXPECT_EQ(sp->winSize, 7);
    EXPECT_EQ(sp->layerCount, 1);
    EXPECT_EQ(sp->outDim[0], 2u);
    EXPECT_EQ(sp->mean[2], 6);
    EXPECT_EQ(sp->pri[39], 40) << "1 x 40 as 1 x 64";
    // The index table counts from 9 and is padded like the weights: row 1, column 2 is 9 + 3 + 2 =
    // 14, at 32 + 2.
    EXPECT_EQ(sp->index[0][32 + 2], 14);
    EXPECT_EQ(sp->bias[0][1], 6);
    EXPECT_EQ(sp->biasQ[0].hi, 22u);
    // priDim is the row count of pri. The 1 x 40 entry gives 1, where the 4 x 1 entry of the float
    // network gave 4.
    EXPECT_EQ(sp->priDim, 1u);

    // Age bodies at 444; "MLP_RES_DNN" without a float mean is fixed point.
    ASSERT_EQ(m.addM(age, WKX::write_model("MLP_AGE", WKX::write_mlp_table("MLP_RES_DNN_FLOAT", float_dnn(), {}),
                                           true)),
              0);
    EXPECT_NE(net_of<WKX::DNNMemResWkx>(m.mgr, age), nullptr);
    std::vector<ModelEntry> withShort;
    for (const ModelEntry& e : float_dnn())
        withShort.push_back(entry<int16_t>(e.name, "short", e.rows, e.cols));
    ASSERT_EQ(m.addM(shortMean, WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN", withShort, {}), false)), 0);
    EXPECT_NE(net_of<WKX::DNNMemResWkxFix>(m.mgr, shortMean), nullptr);
    // Drops the mean, the first entry. The network still builds, and meanDim and meanQ then carry
    // all bits set, the parser's answer for an absent entry.
    std::vector<ModelEntry> without(withShort.begin() + 1, withShort.end());
    ASSERT_EQ(m.addM(noMean, WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN", without, {}), false)), 0);
    WKX::DNNMemResWkxFix* nm = net_of<WKX::DNNMemResWkxFix>(m.mgr, noMean);
    ASSERT_NE(nm, nullptr);
    EXPECT_EQ(nm->meanDim, ~0u);
    EXPECT_EQ(nm->meanQ.lo, ~0u);
    // The speaker-vector loader makes the same checks and answers 0 with no
    // network for a body its builder does not know.
    const ResSet vec = key(7, "WKX_VPR_MLP");
    const std::string vbody = WKX::write_mlp_table("MLP_RES_DNN_FLOAT", float_dnn(), {});
    std::string vbad = WKX::write_model_image("DNN", vbody, false) + '\0';
    fix_md5(vbad);
    EXPECT_EQ(m.addM(vec, pack(vbad)), 60011);
    EXPECT_EQ(m.addM(vec, std::string()), 60005);
    ASSERT_EQ(m.addM(vec, WKX::write_model("DNN", vbody, false)), 0);
    // The add answered 0 and the link exists, but its object is null. Code using such a resource
    // has to test pResObj_ before casting it.
    EXPECT_EQ(WKX::as_link(m.mgr->Res_query(&vec))->pResObj_, nullptr);
    uint32_t len = 0;
    // Unlike a keyword resource, a model refuses even the length query of a save.
    EXPECT_EQ(m.mgr->Res_save(&f, nullptr, 0, &len), 60011);
    EXPECT_EQ(m.mgr->Res_setParam(&f, "a", "b"), 60005);
}

// Runs the tool as a separate process and compares its files byte for byte with the writer's
// output, so any change to the layout has to reach both.
TEST(ModelFile, TheToolWritesWhatTheWriterWrites)
{
    const std::string dir = restest::temp_dir();
    const ModelEntry w = entry<float>("weights12", "float", 2, 3, 1.5f, 4, 5);
    restest::write_file(dir + "/w.raw", w.data);
    // An entry line gives name, type, rows, columns, the two Q numbers and the file of raw values,
    // matching w above: 2 x 3 with 4 and 5.
    restest::write_file(dir + "/m.txt", "# a model\ntable MLP_RES_DNN_FLOAT\nentry weights12 float 2 3 4 5 w.raw\n"
                                        "param nwinsize 3\n");
    // The string ends inside an open quote; each call appends the output name and the closing
    // quote, then any options.
    const std::string tool = std::string("'") + WKX_MKRES + "' model '" + dir + "/m.txt' '" + dir + "/";
    ASSERT_EQ(std::system((tool + "a.bin'").c_str()), 0);
    ASSERT_EQ(std::system((tool + "b.bin' --encrypt --type MLP_AGE").c_str()), 0);
    const std::string body = WKX::write_mlp_table("MLP_RES_DNN_FLOAT", {w}, {{"nwinsize", "3"}});
    EXPECT_EQ(restest::read_file(dir + "/a.bin"), WKX::write_model("DNN", body, false));
    EXPECT_EQ(restest::read_file(dir + "/b.bin"), WKX::write_model("MLP_AGE", body, true));
    restest::write_file(dir + "/kw.txt", "1 2,\"ID\":1,\"Keyword\":a\n");
    ASSERT_EQ(std::system((std::string("'") + WKX_MKRES + "' confidence '" + dir + "/kw.txt' '" + dir + "/m.txt' '" +
                           dir + "/c.bin' --encrypt")
                              .c_str()),
              0);
    EXPECT_EQ(restest::read_file(dir + "/c.bin"),
              WKX::write_confidence("1 2,\"ID\":1,\"Keyword\":a\n", body, true, true));
    restest::write_file(dir + "/bad.txt", "entry w float 2\n");
    // The entry line stops after one dimension, so the tool must report failure through its exit
    // status. Its error output is discarded to keep the test log readable.
    EXPECT_NE(std::system((std::string("'") + WKX_MKRES + "' model '" + dir + "/bad.txt' '" + dir +
                           "/c.bin' 2>/dev/null")
                              .c_str()),
              0);
}

TEST(CnnConfig, PlainAndGraphParsers)
{
    const std::string plain = "layer { name: \"conv1\" kernel_h: 3 kernel_w: 5 stride_h: 2 num_output: 8 }\n"
                              "layer { name: \"conv2\" pad_h: 1 dilation_w_right: 3 }\n"
                              "layer { name: \"prj1\" num_output: 6 }";
    std::vector<WKX::CnnLayerConfig> p;
    WKX::parse_cnn_layer_config(plain.c_str(), plain.size(), p);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].kernel_h, 3);
    EXPECT_EQ(p[0].kernel_w, 5);
    EXPECT_EQ(p[0].stride_h, 2);
    EXPECT_EQ(p[0].in_channels, 1);
    // conv2 follows a layer with 8 outputs, yet without num_output both its channel counts are -1.
    EXPECT_EQ(p[1].in_channels, -1) << "no num_output";
    EXPECT_EQ(p[1].num_output, -1);
    EXPECT_EQ(p[1].dilation_w_right, 3);
    // prj1 takes its inputs from conv1, the last layer before it that stated num_output; conv2 is
    // passed over.
    EXPECT_EQ(p[2].in_channels, 8);
    std::vector<WKX::CnnLayerConfig> first;
    const std::string lone = "layer { name: \"conv1\" }";
    // A single record without num_output keeps 1 for both counts, where the same gap in a later
    // record gives -1.
    WKX::parse_cnn_layer_config(lone.c_str(), lone.size(), first);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].in_channels, 1) << "the first layer keeps 1";
    EXPECT_EQ(first[0].num_output, 1);

    const std::string graph = "layer { name: \"conv0\" bottom: \"data\" num_output: 16 group: 2 }\n"
                              "layer { name: \"conv2\" bottom: \"conv0\" DeepWiseConvolution num_output: 16 "
                              "right_context: 2 }\n"
                              "layer { name: \"sum1\" bottom: \"conv2\" bottom: \"conv0\" }\n"
                              "layer { name: \"cat1\" bottom: \"conv2\" bottom: \"conv0\" }\n"
                              "layer { name: \"end\" bottom: \"cat1\" }";
    std::vector<WKX::CnnLayerConfig> g;
    // The graph parser follows the bottom names instead of the order of records: conv2 gets its 16
    // channels from conv0, and right_context ends up in dilation_w_right.
    WKX::parse_cnn_layer_graph(graph.c_str(), graph.size(), g);
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[0].group, 2);
    EXPECT_EQ(g[1].depthwise, 1);
    EXPECT_EQ(g[1].dilation_w_right, 2);
    EXPECT_EQ(g[1].in_channels, 16);
    EXPECT_EQ(g[2].in_channels, 16) << "a sum takes its first input's channels";
    // cat1 names conv2 and conv0 with 16 channels each, so 16 + 16 = 32, and without num_output it
    // passes the same 32 on. sum1 names the same two and stays at 16.
    EXPECT_EQ(g[3].in_channels, 32) << "others add their inputs";
    EXPECT_EQ(g[3].num_output, 32);
    EXPECT_EQ(g[4].in_channels, -1) << "the last record is not derived";
}

TEST(CnnModel, FloatAndFixedNetworksAsWritten)
{
    restest::Manager m;
    const ResSet f = key(1, "WKX_MLP"), x = key(2, "WKX_MLP"), bad = key(3, "WKX_MLP");
    const std::vector<ModelEntry> fl = {
        entry<float>("mean", "float", 4, 1, 1.0f),          entry<float>("var", "float", 4, 1, 2.0f),
        entry<float>("pri", "float", 6, 1, 3.0f),           entry<float>("conv1_weight", "float", 8, 9, 10.0f),
        entry<float>("conv1_bias", "float", 1, 8, 20.0f),   entry<float>("conv2_weight", "float", 4, 8, 30.0f),
        entry<float>("conv2_bias", "float", 1, 4, 40.0f),   entry<float>("prj1_weight", "float", 6, 4, 50.0f),
        entry<float>("prj1_bias", "float", 1, 6, 60.0f)};
    const std::string cfg = "layer { name: \"conv1\" kernel_h: 3 num_output: 8 }\n"
                            "layer { name: \"conv2\" num_output: 4 }\nlayer { name: \"pool1\" }\n"
                            "layer { name: \"prj1\" num_output: 6 }";
    ASSERT_EQ(m.addM(f, WKX::write_model("MLP_ENN", WKX::write_enn_body(WKX::write_cnn_table("MLP_RES_CNN_FLOAT", fl), cfg),
                                         true)),
              0);
    WKX::GeneralResourceLink* link = WKX::as_link(m.mgr->Res_query(&f));
    WKX::CNNMemResFloat* c = WKX::mem_res_cast<WKX::CNNMemResFloat>(static_cast<WKX::WkxMemResBase*>(link->pResObj_));
    ASSERT_NE(c, nullptr);
    // The input size is the row count of mean.
    EXPECT_EQ(c->input_dim, 4);
    EXPECT_EQ(c->conv_count, 2);
    EXPECT_EQ(c->prj_count, 1);
    EXPECT_EQ(c->pool_count, 1);
    EXPECT_EQ(c->unit_a, 1);
    EXPECT_EQ(c->output_count, 6);
    EXPECT_EQ(c->mean[3], 4.0f);
    EXPECT_EQ(c->prior[5], 8.0f);
    EXPECT_EQ(c->layers[0].kernel_h, 3);
    EXPECT_EQ(c->layers[0].weight_dim_a, 8);
    EXPECT_EQ(c->layers[0].weight_dim_b, 9);
    // conv1_weight is 8 x 9 counted from 10, so its last value, at index 71, is 81. No padding
    // lies between the rows, unlike in the DNN networks.
    EXPECT_EQ(static_cast<float*>(c->layers[0].weight)[71], 81.0f) << "unpadded";
    EXPECT_EQ(static_cast<float*>(c->layers[1].bias)[3], 43.0f);
    EXPECT_EQ(c->layers[1].in_channels, 8);
    // The pool1 record follows conv2 in the text and sets a flag on that convolution, besides
    // having its own layer at the end.
    EXPECT_EQ(c->layers[1].pool_after, 1);
    // layers is grouped by kind, not by text order: two convolutions, then the projection at 2,
    // then the pool at 3, although pool1 was written before prj1.
    EXPECT_EQ(static_cast<float*>(c->layers[2].weight)[0], 50.0f) << "the projection after the convolutions";
    EXPECT_EQ(c->layers[3].weight, nullptr) << "the pooling layer";
    EXPECT_EQ(c->layers[3].weight_dim_a, 0);

    const std::vector<ModelEntry> fx = {
        entry<int32_t>("mean", "int", 4, 1, 1),        entry<int32_t>("var", "int", 4, 1, 2),
        entry<int32_t>("pri", "int", 3, 1, 3),         entry<uint8_t>("QBias", "uchar", 1, 2, 4),
        entry<int32_t>("QWeight", "int", 1, 2, 5),     entry<int32_t>("QBiasOut", "int", 1, 2, 6),
        entry<int16_t>("conv0_weight", "short", 2, 3, 7), entry<int32_t>("conv0_bias", "int", 1, 2, 8),
        entry<int8_t>("conv2_weight", "char", 2, 2, 9),  entry<int32_t>("conv2_bias", "int", 1, 2, 10),
        entry<int16_t>("shuffle_", "short", 1, 4, 11)};
    const std::string graph = "layer { name: \"shuffle0\" }\n"
                              "layer { name: \"conv0\" bottom: \"data\" num_output: 2 group: 3 }\n"
                              "layer { name: \"conv2\" bottom: \"conv0\" DeepWiseConvolution num_output: 2 }\n"
                              "layer { name: \"shuffle1\" bottom: \"conv2\" }\n"
                              "layer { name: \"relu1\" bottom: \"shuffle1\" }";
    ASSERT_EQ(m.addM(x, WKX::write_model("MLP_ENN", WKX::write_enn_body(WKX::write_cnn_table("MLP_RES_CNN_FIX", fx), graph),
                                         false)),
              0);
    link = WKX::as_link(m.mgr->Res_query(&x));
    WKX::CNNMemResFix* q = WKX::mem_res_cast<WKX::CNNMemResFix>(static_cast<WKX::WkxMemResBase*>(link->pResObj_));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->conv_count, 2);
    // Taken from the 3 rows of pri; the last convolution here has only 2 outputs.
    EXPECT_EQ(q->output_count, 3);
    EXPECT_EQ(q->q_bias[1], 5);
    EXPECT_EQ(q->q_bias_out[1], 7);
    // conv0_weight counts from 7 and conv2_weight from 9, so index 5 of one and index 3 of the
    // other are both 12. Only the right element width reads them correctly.
    EXPECT_EQ(static_cast<int16_t*>(q->layers[0].weight)[5], 12) << "conv0 keeps 16 bits";
    EXPECT_EQ(static_cast<int8_t*>(q->layers[1].weight)[3], 12) << "others 8";
    EXPECT_EQ(static_cast<int32_t*>(q->layers[1].bias)[1], 11);
    EXPECT_EQ(q->layers[0].group, 3);
    // conv0_weight was written as 2 x 3 and the fixed network puts the 3 in weight_dim_a. The
    // float network above put the rows there, 8 of 8 x 9.
    EXPECT_EQ(q->layers[0].weight_dim_a, 3) << "dim_inner first";
    EXPECT_EQ(q->layers[1].depthwise, 1);
    EXPECT_EQ(q->layers[0].shuffle_after, 0) << "a shuffle before any convolution is ignored";
    // shuffle1 and relu1 come after conv2, so they mark layer 1. The table from "shuffle_" counts
    // from 11, so index 3 holds 14.
    EXPECT_EQ(q->layers[1].shuffle_after, 1);
    ASSERT_NE(q->layers[1].shuffle_table, nullptr);
    EXPECT_EQ(q->layers[1].shuffle_table[3], 14);
    EXPECT_EQ(q->layers[1].relu_after, 1);

    // ENN_MODEL without ENN_PARAM.
    restest::LogCapture log(2);
    std::string noParam = WKX::write_enn_body("", graph);
    // With an empty table the first section is only its 128-byte header; cutting that off leaves
    // the layer text as the first section.
    EXPECT_EQ(m.addM(bad, WKX::write_model("MLP_ENN", noParam.substr(128), false)), 60007);
    EXPECT_NE(log.text().find("generate_res_cnn | Res MLP_ENN is InValid ERROR: ret = 0"), std::string::npos);
}

// Layer texts that name one entry more often than the table holds it. The
// block holds each entry once (plus a tenth), so repeated copies run out of
// room: the model is refused, and under ASan a write past the block ends the
// test. A repeat that fits is copied again, as any layer is.
TEST(CnnModel, RepeatedRecordsStayWithinTheBlock)
{
    restest::Manager m;
    // Repeats one record n times after an optional head, so the text asks for the same entry n
    // times.
    const auto records = [](const std::string& head, const char* name, int n) {
        std::string text = head;
        for (int i = 0; i < n; ++i)
            text += std::string("layer { name: \"") + name + "\" }\n";
        return text;
    };
    // conv1 with a 64 x 64 weight, and empty entries that raise the layer
    // count to n: the float and shuffle builders halve the "conv" names,
    // the fixed one counts the "conv*_bias" names.
    const auto conv1 = [](const char* type, int n) {
        const bool fix = std::string(type) == "MLP_RES_CNN_FIX";
        std::vector<ModelEntry> e;
        if (fix) {
            e = {entry<int32_t>("mean", "int", 4, 1), entry<int32_t>("pri", "int", 2, 1),
                 entry<int8_t>("conv1_weight", "char", 64, 64), entry<int32_t>("conv1_bias", "int", 1, 64)};
            // conv1_bias and the names from 2 to n make n "conv*_bias" names. The 0 x 0 entries
            // raise the count without adding room for data.
            for (int i = 2; i <= n; ++i)
                e.push_back(entry<int32_t>("conv" + std::to_string(i) + "_bias", "int", 0, 0));
        } else {
            e = {entry<float>("mean", "float", 4, 1), entry<float>("pri", "float", 2, 1),
                 entry<float>("conv1_weight", "float", 64, 64), entry<float>("conv1_bias", "float", 1, 64)};
            // The 2n - 2 names here, with conv1_weight and conv1_bias, make 2n names starting with
            // "conv", which halve to n: 254 and 127 in the rows below.
            for (int i = 2; i <= 2 * n - 1; ++i)
                e.push_back(entry<float>("convx" + std::to_string(i), "float", 0, 0));
        }
        return WKX::write_cnn_table(type, e);
    };
    // One convolution and the table every "shuffle1" record copies.
    const auto shuffled = [](const char* type) {
        const bool fix = std::string(type) == "MLP_RES_CNN_FIX";
        // One convolution with 16 weights and a shuffle table of 64 shorts. The table is what the
        // 200 shuffle1 records copy again and again until the block is full.
        return WKX::write_cnn_table(
            type, {fix ? entry<int32_t>("mean", "int", 4, 1) : entry<float>("mean", "float", 4, 1),
                   fix ? entry<int8_t>("conv1_weight", "char", 4, 4) : entry<float>("conv1_weight", "float", 4, 4),
                   fix ? entry<int32_t>("conv1_bias", "int", 1, 4) : entry<float>("conv1_bias", "float", 1, 4),
                   entry<int16_t>("shuffle_", "short", 1, 64)});
    };
    const std::string conv = "layer { name: \"conv1\" bottom: \"data\" num_output: 4 }\n";
    struct Row {
        const char* name;
        std::string body;
        int code;
    };
    const Row rows[] = {
        {"float, 127 conv1", WKX::write_enn_body(conv1("MLP_RES_CNN_FLOAT", 127), records("", "conv1", 127)), 60007},
        {"shuffled, 127 conv1",
         WKX::write_enn_body(conv1("MLP_RES_CNN_SHUFFLE_FLOAT", 127), records("", "conv1", 127)), 60007},
        {"fixed, 127 conv1", WKX::write_enn_body(conv1("MLP_RES_CNN_FIX", 127), records("", "conv1", 127)), 60007},
        {"shuffled, 200 shuffle1",
         WKX::write_enn_body(shuffled("MLP_RES_CNN_SHUFFLE_FLOAT"), records(conv, "shuffle1", 200)), 60007},
        {"fixed, 200 shuffle1", WKX::write_enn_body(shuffled("MLP_RES_CNN_FIX"), records(conv, "shuffle1", 200)),
         60007},
        {"fixed, 2 conv1: room for both", WKX::write_enn_body(conv1("MLP_RES_CNN_FIX", 2), records("", "conv1", 2)),
         0},
    };
    for (const Row& r : rows) {
        const ResSet k = key(1, "WKX_MLP");
        restest::LogCapture log(2);
        EXPECT_EQ(m.addM(k, WKX::write_model("MLP_ENN", r.body, false)), r.code) << r.name;
        if (r.code != 0) {
            EXPECT_EQ(m.mgr->Res_query(&k), nullptr) << r.name << ": nothing kept";
            // 60007 has several causes, so the log line is needed to show that the lack of room
            // was the one.
            EXPECT_NE(log.text().find("would pass the end of the block"), std::string::npos) << r.name;
            continue;
        }
        WKX::CNNMemResFix* q = net_of<WKX::CNNMemResFix>(m.mgr, k);
        ASSERT_NE(q, nullptr) << r.name;
        ASSERT_EQ(q->conv_count, 2);
        ASSERT_NE(q->layers[1].weight, nullptr);
        // The repeated record gets a copy of its own and does not share the first one's pointer.
        EXPECT_NE(q->layers[1].weight, q->layers[0].weight);
        EXPECT_EQ(std::memcmp(q->layers[0].weight, q->layers[1].weight, 64 * 64), 0) << "the same values again";
        EXPECT_EQ(m.mgr->Res_delete(&k), 0);
    }
}

TEST(DecConfidence, KeywordResourcesWithANetwork)
{
    restest::Manager m;
    const ResSet k = key(1, "WKX_KEYWORD");
    const std::string lines = "1 2,\"CM\":4,\"Keyword\":hi,\"ID\":1\n";
    // "\xc4\xe3\xba\xc3" is GBK for a two-character word; eight GBK characters fill the field.
    const std::vector<ModelEntry> fix = {
        entry<int8_t>("layer1_weight", "char", 4, 3, 1, 1, 2), entry<int32_t>("layer1_bias", "int", 1, 4, 5, 3, 7),
        entry<int8_t>("layer2_weight", "char", 2, 4, 2),       entry<int32_t>("layer2_bias", "int", 1, 2, 6, 10, 12),
        entry<int32_t>("mean", "int", 3, 1, 7, 8, 9),         entry<int32_t>("var", "int", 3, 1, 8)};
    const std::string fixTable = WKX::write_mlp_table(
        "MLP_RES_DNN_DECCONFIDENCE_FIX", fix,
        {{"thresh", "0.75"}, {"keyword0", "\xc4\xe3\xba\xc3"}, {"keyword2", "abc"},
         {"keyword3", std::string(16, '\xb0')}});
    // Both storage forms must give the same network. The key is freed at the end of each round, or
    // the second add would answer 0 and leave the first network in place.
    for (bool encrypt : {false, true}) {
        ASSERT_EQ(m.addM(k, WKX::write_confidence(lines, fixTable, encrypt, encrypt)), 0) << encrypt;
        // A keyword resource holds a KeywordNet, so net_of does not apply; the network hangs below
        // it in pDecConfidence.
        WKX::KeywordNet* net = static_cast<WKX::KeywordNet*>(WKX::as_link(m.mgr->Res_query(&k))->pResObj_);
        ASSERT_EQ(net->nArcNum, 1);
        auto* c = WKX::mem_res_cast<WKX::DNNMemResDecConfidenceFix>(net->pDecConfidence);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->layerCount, 2);
        EXPECT_EQ(c->outDim[0], 4u);
        EXPECT_EQ(c->outDim[1], 2u);
        // layer1_weight is 4 x 3 counted from 1, and its last value 12 sits at index 11, so these
        // weights are stored without padding.
        EXPECT_EQ(c->weights[0][11], 12);
        EXPECT_EQ(c->bias[1][1], 7);
        EXPECT_EQ(c->mean[2], 9);
        EXPECT_EQ(c->biasQ[0].hi, 7u);
        EXPECT_EQ(c->weightsQ[0].lo, 1u);
        EXPECT_EQ(c->meanQ.hi, 9u);
        EXPECT_FLOAT_EQ(c->thresh, 0.75f);
        ASSERT_EQ(c->keywordCount, 3) << "keyword0, keyword2 and keyword3 (its field holds 15 bytes)";
        // Keywords are converted from GBK to UTF-8, here two characters of three bytes each. The
        // missing keyword1 leaves no gap: "abc" from keyword2 is in slot 1.
        EXPECT_STREQ(c->keywords[0], "\xe4\xbd\xa0\xe5\xa5\xbd");
        EXPECT_STREQ(c->keywords[1], "abc");
        // Fifteen bytes hold seven GBK pairs and one byte over; seven characters of three UTF-8
        // bytes make 21.
        EXPECT_EQ(std::strlen(c->keywords[2]), 21u) << "seven characters; the lone lead byte dropped";
        EXPECT_EQ(c->get_prior(), nullptr);
        EXPECT_EQ(c->get_output_count(), 0u);
        ASSERT_EQ(m.mgr->Res_delete(&k), 0);
    }

    const std::vector<ModelEntry> fl = {entry<float>("weights12", "float", 3, 2, 1.0f), entry<float>("bias2", "float", 1, 3),
                                        entry<float>("afternormweights12", "float", 1, 3, 5.0f),
                                        entry<float>("afternormbias2", "float", 1, 3), entry<float>("mean12", "float", 1, 3),
                                        entry<float>("var12", "float", 1, 3), entry<float>("weights23", "float", 1, 3),
                                        entry<float>("bias3", "float", 1, 1, 9.0f)};
    ASSERT_EQ(m.addM(k, WKX::write_confidence(lines, WKX::write_mlp_table("MLP_RES_DNN_DECCONFIDENCE", fl, {}), false,
                                              false)),
              0);
    auto* f = WKX::mem_res_cast<WKX::DNNMemResDecConfidence>(
        static_cast<WKX::KeywordNet*>(WKX::as_link(m.mgr->Res_query(&k))->pResObj_)->pDecConfidence);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->layerCount, 2);
    EXPECT_EQ(f->weights[0][5], 6.0f);
    // The afternorm entries belong to the layer before them: afternormweights12 counts from 5, so
    // index 2 of layer 0 is 7.
    EXPECT_EQ(f->normWeights[0][2], 7.0f);
    EXPECT_EQ(f->bias[1][0], 9.0f);
    EXPECT_EQ(f->normWeights[1], nullptr) << "no normalisation after the last layer";
    EXPECT_EQ(f->outDim[1], 1u);
    ASSERT_EQ(m.mgr->Res_delete(&k), 0);

    // An unknown network type is ignored; the keyword net stays.
    ASSERT_EQ(m.addM(k, WKX::write_confidence(lines, WKX::write_mlp_table("OTHER", {}, {}), false, false)), 0);
    EXPECT_EQ(static_cast<WKX::KeywordNet*>(WKX::as_link(m.mgr->Res_query(&k))->pResObj_)->pDecConfidence, nullptr);
    ASSERT_EQ(m.mgr->Res_delete(&k), 0);

    std::vector<ModelEntry> nine;
    for (int l = 1; l <= 9; ++l)
        nine.push_back(entry<int32_t>("layer" + std::to_string(l) + "_bias", "int", 1, 1));
    std::vector<ModelEntry> shifted = fix;
    // Index 3 is layer2_bias. With the pair 0 and 40 the network is refused, and the log names
    // layer 2 and a shift of 40.
    shifted[3].qlo = 0;
    shifted[3].qhi = 40;
    std::string cut = WKX::write_confidence(lines, fixTable, false, false);
    // One byte less than the outer section states.
    cut.resize(cut.size() - 1);
    // A prefix of exactly 128 bytes is not taken for a keyword file with a network; it goes to the
    // plain keyword loader.
    std::string tiny = WKX::write_confidence(lines, fixTable, false, false).substr(0, 128);
    struct Row {
        const char* name;
        std::string bytes;
        int code;
        const char* line;
    };
    // Several rows share a code, so each also names a piece of the log line that its check writes.
    // A null line marks the row where only the route matters.
    const Row rows[] = {
        {"wrong model name", WKX::write_confidence(lines, fixTable, false, false, "DNN_MODEX"), 60011,
         "load_keyword_decConfidence_res | invalid res type: DNN_MODEX"},
        {"nine layers", WKX::write_confidence(lines, WKX::write_mlp_table("MLP_RES_DNN_DECCONFIDENCE_FIX", nine, {}),
                                              false, false),
         60007, "network cannot be built"},
        {"shift of 40", WKX::write_confidence(lines, WKX::write_mlp_table("MLP_RES_DNN_DECCONFIDENCE_FIX", shifted, {}),
                                              false, false),
         60007, "layer 2 shift 40"},
        {"outer length beyond the data", cut, 60011, "outer section beyond the data"},
        {"bad keyword net", WKX::write_confidence("1 2,\"ID\":1", fixTable, false, false), 60011,
         "load_keyword_decConfidence_res | load keyword res fail"},
        {"exactly 128 bytes", tiny, 0, nullptr},
    };
    for (const Row& r : rows) {
        restest::LogCapture log(2);
        const int ret = m.addM(k, r.bytes);
        const std::string text = log.text();
        if (r.line) {
            EXPECT_EQ(ret, r.code) << r.name;
            EXPECT_NE(text.find(r.line), std::string::npos) << r.name << "\n" << text;
        } else {
            // The return code is left open for this row; the absence of the function name in the
            // log is what shows the route taken.
            EXPECT_EQ(text.find("load_keyword_decConfidence_res"), std::string::npos) << "read as a keyword net";
        }
        if (ret == 0) {
            // Frees the key for the next row, whose add would otherwise be a duplicate.
            EXPECT_EQ(m.mgr->Res_delete(&k), 0);
        } else {
            EXPECT_EQ(m.mgr->Res_query(&k), nullptr) << r.name;
        }
    }
}
