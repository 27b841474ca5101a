/*
 * Builds speaker and neural-network resource images in memory and returns them as byte strings.
 * Nested sections are joined from the inside out, because the outer head of write_vpr needs the
 * size and digest of a finished body. The second half makes the numbers to store:
 * make_speaker_fixture draws a model and derives its matrices from the drawn values, and
 * speaker_entries turns it into named entries. A seed gives the same values again only while the
 * order of draws stays unchanged.
 */
#include "MlpResHeader.h"
#include "ModelFile.h"
#include "ResLoader.h"
#include "ResLoader_WkxVpr.h"
#include "ResWriter.h"
#include "wkx_subst_tables.h"

#include <cmath>
#include <cstring>
#include <random>

namespace WKX {

namespace {

// The head records a count of 1, no digest and the byte size of the data, which follows it
// unpadded.
std::string section(const std::string& name, const std::string& data)
{
    std::string s(kSectionHeadSize, '\0');
    write_section_head(reinterpret_cast<uint8_t*>(&s[0]), name.c_str(), 1, nullptr, data.size(), "NULL", 0);
    return s + data;
}

// Copies the raw bytes in host byte order, four to a float.
std::string floats(const std::vector<float>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4); }

// The size of v is not compared with rows x cols, so the caller must pass matching numbers.
ModelEntry entry(const std::string& name, int32_t rows, int32_t cols, const std::vector<float>& v)
{
    ModelEntry e;
    e.name = name;
    e.type = "float";
    e.rows = rows;
    e.cols = cols;
    e.data = floats(v);
    return e;
}

} // namespace

std::string write_vpr(const std::string& table, bool encrypt)
{
    std::string body = section("VPR_MODEL", table);
    // The substitution covers the inner head as well as the table and keeps the length. It must
    // come before the outer head is written, since the digest and size there describe the stored
    // bytes.
    if (encrypt)
        for (char& c : body)
            c = (char)kWkxSaveTable[(uint8_t)c];
    std::string out(kSectionHeadSize, '\0');
    write_section_head(reinterpret_cast<uint8_t*>(&out[0]), "VPR", 1, md5_hex(body.data(), body.size()).c_str(),
                       body.size(), encrypt ? "ENCRYPT" : "NULL", 0);
    return out + body;
}

// The width comes from the first vector alone, so the others must have the same length. The
// pointers borrow from the argument and last for this call; an empty list gives width 0.
std::string write_ivec(const std::vector<std::vector<float>>& vectors)
{
    std::vector<const float*> p;
    for (const std::vector<float>& v : vectors)
        p.push_back(v.data());
    return ivec_file(p, vectors.empty() ? 0 : (int32_t)vectors[0].size());
}

std::string write_cnn_vector_body(const std::vector<std::string>& tables)
{
    std::string out(kSectionHeadSize, '\0');
    // This head carries the number of tables, which must fit 16 bits, and a size of 0; the sizes
    // stand in the SUB_MODEL heads.
    write_section_head(reinterpret_cast<uint8_t*>(&out[0]), "CNN_VECTOR", (uint16_t)tables.size(), nullptr, 0,
                       "NULL", 0);
    for (const std::string& t : tables)
        out += section("SUB_MODEL", t);
    return out;
}

std::string write_cnn_vector_table(const std::string& tableType, std::vector<ModelEntry> entries,
                                   const std::vector<std::pair<std::string, std::string>>& params)
{
    const bool fully = tableType == "MLP_RES_FULLYCNN_VECTOR" || tableType == "MLP_RES_FULLYFIXCNN_VECTOR";
    for (ModelEntry& e : entries) {
        const uint64_t w = (uint64_t)mlp_type_size(e.type.c_str());
        // Only a well-formed fc7_weight of the two fully connected types is widened. The size test
        // also keeps the row copies below inside e.data.
        if (!fully || e.name != "fc7_weight" || e.rows < 1 || e.cols < 1 || e.cols % 32 == 0 ||
            e.data.size() != (uint64_t)e.rows * (uint64_t)e.cols * w)
            continue;
        // Rounds up to a multiple of 32: 33 columns become 64. With 4-byte values, row 1 then
        // moves from byte 132 to byte 256, and the gap stays zero.
        const int32_t cols = (e.cols + 31) / 32 * 32;
        std::string padded((size_t)((uint64_t)e.rows * (uint64_t)cols * w), '\0');
        for (int32_t r = 0; r < e.rows; ++r)
            std::memcpy(&padded[(size_t)((uint64_t)r * cols * w)], &e.data[(size_t)((uint64_t)r * e.cols * w)],
                        (size_t)((uint64_t)e.cols * w));
        e.data = padded;
        e.cols = cols;
    }
    return write_mlp_table(tableType, entries, params);
}

std::vector<float> spd_matrix(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> a((size_t)n * n), m((size_t)n * n);
    for (float& x : a)
        x = u(rng);
    // A A^T + n I: symmetric, its eigenvalues at least n.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Entries (i, j) and (j, i) add the same products in the same order, so the result is
            // exactly symmetric.
            double s = i == j ? n : 0.0;
            for (int k = 0; k < n; ++k)
                s += (double)a[(size_t)i * n + k] * a[(size_t)j * n + k];
            m[(size_t)i * n + j] = (float)s;
        }
    return m;
}

SpeakerFixture make_speaker_fixture(int gaussians, int R, uint32_t seed, int D)
{
    SpeakerFixture f;
    f.C = gaussians;
    f.R = R;
    f.D = D;
    std::mt19937 rng(seed);
    // Variances come from pos and are at least 0.5, so the division for tVar cannot meet zero.
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), pos(0.5f, 2.0f);
    double wsum = 0;
    for (int c = 0; c < f.C; ++c)
        wsum += (double)(f.weight.emplace_back(pos(rng)));
    for (float& w : f.weight)
        w = (float)(w / wsum);
    for (int i = 0; i < f.C * D; ++i) {
        f.mean.push_back(u(rng));
        f.var.push_back(pos(rng));
    }
    // Row r of component c starts at (c x R + r) x D, the index the two derived tables use.
    for (int c = 0; c < f.C; ++c)
        for (int r = 0; r < R; ++r)
            for (int d = 0; d < D; ++d)
                f.t.push_back(0.3f * u(rng));
    // t_var = T_c Sigma_c^-1, t_var_t_trans = T_c Sigma_c^-1 T_c^T.
    for (int c = 0; c < f.C; ++c)
        for (int r = 0; r < R; ++r)
            for (int d = 0; d < D; ++d)
                f.tVar.push_back(f.t[((size_t)c * R + r) * D + d] / f.var[(size_t)c * D + d]);
    for (int c = 0; c < f.C; ++c)
        for (int r = 0; r < R; ++r)
            for (int s = 0; s < R; ++s) {
                double v = 0;
                for (int d = 0; d < D; ++d)
                    v += (double)f.tVar[((size_t)c * R + r) * D + d] * f.t[((size_t)c * R + s) * D + d];
                f.tVarTTrans.push_back((float)v);
            }
    for (int i = 0; i < R; ++i) {
        f.pldaMean.push_back(u(rng));
        f.mu.push_back(u(rng));
    }
    f.P = spd_matrix(R, seed + 1);
    f.Q = spd_matrix(R, seed + 2);
    f.vv = spd_matrix(R, seed + 3);
    return f;
}

std::vector<ModelEntry> speaker_entries(const SpeakerFixture& f, int k, const std::string& name, float threshold,
                                        bool plda)
{
    const std::string n = std::to_string(k);
    ModelEntry nm;
    nm.name = "name_" + n;
    nm.type = "char";
    nm.rows = 1;
    // The terminating NUL is stored and counted: a name of 5 bytes gives 6 columns.
    nm.cols = (int32_t)name.size() + 1;
    nm.data = name + '\0';
    std::vector<ModelEntry> e = {
        nm,
        entry("threshold_" + n, 1, 1, {threshold}),
        entry("weight_" + n, 1, f.C, f.weight),
        entry("mean_" + n, f.D, f.C, f.mean),
        entry("var_" + n, f.D, f.C, f.var),
        entry("t_" + n, f.R * f.D, f.C, f.t),
        entry("t_var_" + n, f.R * f.D, f.C, f.tVar),
        entry("t_var_t_trans_" + n, f.R * f.R, f.C, f.tVarTTrans),
    };
    // mat0 uses the fixed seed 7, so it depends on R and not on the fixture's seed.
    if (plda)
        for (const ModelEntry& p : {entry("mat0_" + n, f.R, f.R, spd_matrix(f.R, 7)),
                                    entry("pldamean_" + n, f.R, 1, f.pldaMean), entry("mu_" + n, f.R, 1, f.mu),
                                    entry("P_" + n, f.R, f.R, f.P), entry("Q_" + n, f.R, f.R, f.Q),
                                    entry("vv_" + n, f.R, f.R, f.vv)})
            e.push_back(p);
    return e;
}

std::vector<std::vector<int16_t>> posterior_rows(int frames, int outputs, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 2.0);
    std::vector<std::vector<int16_t>> rows((size_t)frames);
    for (std::vector<int16_t>& row : rows) {
        std::vector<double> z((size_t)outputs);
        // Subtracting the largest value before exp prevents overflow and makes s at least 1, so
        // the logarithm is defined and no result is positive.
        double m = -1e300, s = 0;
        for (double& x : z)
            m = std::max(m, x = n(rng));
        for (double x : z)
            s += std::exp(x - m);
        // Stores the natural log of the softmax in steps of 1/256. Two equal outputs have
        // probability 0.5 each and give 256 x -0.693, rounded to -177.
        for (double x : z)
            row.push_back((int16_t)std::lround(256.0 * (x - m - std::log(s))));
    }
    return rows;
}

} // namespace WKX
