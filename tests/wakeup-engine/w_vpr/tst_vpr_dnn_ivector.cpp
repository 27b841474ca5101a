// The DNN i-vector extractor: start's refusals, posteriors, and the i-vector
// against a double-precision solve of its own.
#include "DNN_iVector.h"
#include "VprLPCC.h"
#include "spd_inverse.h"
#include "res_fixture.h"
#include "vpr_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace vprtest;
using WKX::DNN_iVector;
using WKX::VprLPCC;

namespace {

// Width of every acoustic row and the default number of network outputs: state 39 is the last one
// a keyword may use, 40 the first one too far.
const uint32_t kOutputs = 40;

// The acoustic rows and filterbank frames of one utterance, fed to the
// extractor and the feature store side by side.
struct Utterance {
    // Pushes one row and one filterbank frame per step, so frame t means the same moment in x and
    // in fea. The rows are kept for the reference, which indexes them from 0; this matches the
    // extractor only if its ring was empty before. floor is the lowest score, and floor = 0 makes
    // all scores 0.
    Utterance(DNN_iVector& x, VprLPCC& fea, int frames, uint32_t seed, int16_t floor = -2000)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> sc(floor, 0);
        std::uniform_real_distribution<float> fb(2.0f, 3000.0f);
        for (int t = 0; t < frames; ++t) {
            std::vector<int16_t> row(kOutputs);
            for (int16_t& v : row)
                v = (int16_t)sc(rng);
            rows.push_back(row);
            // EXPECT is used because a gtest ASSERT returns from its function, which a constructor
            // does not allow.
            EXPECT_EQ(x.push(row.data()), 0);
            std::vector<float> f(24);
            for (float& v : f)
                v = fb(rng);
            fea.push(f.data());
        }
    }
    std::vector<std::vector<int16_t>> rows;
};

// (I + sum N_c TtT_c) w = sum T_c^T S^-1 F_c in double, with the posteriors,
// statistics and solve of its own.
std::vector<double> reference_ivector(const WKX::VprModelRes& m, int k, const Mlp& mlp, const std::vector<uint16_t>& ids,
                                      const std::vector<std::vector<int16_t>>& rows, const VprLPCC& fea, int b, int e,
                                      const std::vector<uint16_t>& allStates)
{
    // ids lists the keyword's distinct states in ascending order, since Gaussian c belongs to the
    // c-th of them; allStates is the union over all keywords in use.
    const int D = m.fea_dim, R = m.t_rows_per_dim, C = (int)ids.size();
    std::vector<double> N(C, 0.0), F((size_t)C * D, 0.0);
    for (int t = b; t < e; ++t) {
        // The sum runs over the states of every keyword, so the posteriors of one keyword alone
        // can add up to less than 1. A quarter of the prior is taken off the score before the
        // division by 256.
        double S = 0;
        for (uint16_t s : allStates)
            S += std::exp((rows[t][s] - 0.25 * mlp.pri[s]) / 256.0);
        // If every exponential is 0, dividing by 1 gives posteriors of 0 instead of NaN.
        if (!(S > 0))
            S = 1;
        for (int c = 0; c < C; ++c) {
            const double g = std::exp((rows[t][ids[c]] - 0.25 * mlp.pri[ids[c]]) / 256.0) / S;
            N[c] += g;
            // Rows count from the start of the utterance, PLP frames from the start of the span:
            // with b = 12, row 12 goes with PLP frame 0.
            for (int d = 0; d < D; ++d)
                F[(size_t)c * D + d] += g * fea.plp_frame(t - b)[d];
        }
    }
    std::vector<double> A((size_t)R * R, 0.0), rhs(R, 0.0);
    for (int q = 0; q < R; ++q)
        A[(size_t)q * R + q] = 1;
    for (int c = 0; c < C; ++c) {
        // A Gaussian of negligible weight stays out of both A and rhs. Its state still counted in
        // S above, so it does lower the posteriors of the others.
        if (!(m.weight[k][c] > 1e-5f))
            continue;
        for (int i = 0; i < R * R; ++i)
            A[i] += N[c] * m.t_var_t_trans[k][(size_t)c * R * R + i];
        // The first-order sums are centred on the Gaussian's mean here, not while gathering, which
        // is why N[c] times the mean is subtracted.
        for (int q = 0; q < R; ++q)
            for (int d = 0; d < D; ++d)
                rhs[q] += m.t_var[k][((size_t)c * R + q) * D + d] *
                          (F[(size_t)c * D + d] - N[c] * m.mean[k][(size_t)c * D + d]);
    }
    for (int c = 0; c < R; ++c) // Gaussian elimination, no pivoting: A is SPD
        for (int i = c + 1; i < R; ++i) {
            const double f = A[(size_t)i * R + c] / A[(size_t)c * R + c];
            for (int j = c; j < R; ++j)
                A[(size_t)i * R + j] -= f * A[(size_t)c * R + j];
            rhs[i] -= f * rhs[c];
        }
    // Back substitution, from the last unknown up, as A is now upper triangular.
    std::vector<double> w(R);
    for (int i = R - 1; i >= 0; --i) {
        double s = rhs[i];
        for (int j = i + 1; j < R; ++j)
            s -= A[(size_t)i * R + j] * w[j];
        w[i] = s / A[(size_t)i * R + i];
    }
    return w;
}

// Joins a speaker model of 39 features and 6 i-vector values, keyword records and an acoustic
// network into the item list for start. The list holds addresses of the members, so a test can
// change a model, a record or an item and see the effect on its next start.
struct Rig {
    Rig(std::vector<std::pair<std::string, int32_t>> models,
          std::vector<std::pair<std::string, std::vector<uint16_t>>> recs, uint32_t outputs = kOutputs)
        : sm(39, 6, models), kw(recs), mlp(outputs), x(&cfg)
    {
        list = {item(&mlp.net, "WKX_MLP"), item(&sm.m, "WKX_VID"), item(&kw.net, "WKX_KEYWORD")};
    }
    int32_t start() { return x.start(list.data(), (int32_t)list.size()); }
    SpeakerModel sm;
    Keywords kw;
    Mlp mlp;
    VprCfg cfg;
    DNN_iVector x;
    std::vector<WkxResItem> list;
};

} // namespace

// The states of a record are counted without repeats and must match the model's Gaussians: {3, 5,
// 3, 9} has 3 distinct states for 4 Gaussians. That mismatch has its own code, 90010, while a
// state outside the outputs gives 90008.
TEST(DnnIVector, StartRefusesWhatItCannotRun)
{
    struct Row {
        const char* what;
        std::vector<uint16_t> states;
        uint32_t outputs;
        int32_t code;
    } rows[] = {
        {"3 distinct states against 4 Gaussians", {3, 5, 3, 9}, kOutputs, 90010},
        {"a state past the network's outputs", {3, 5, 9, 40}, kOutputs, 90008},
        {"a state far past them", {3, 5, 9, 65535}, kOutputs, 90008},
        {"four states within", {3, 5, 9, 39}, kOutputs, 0},
    };
    for (const Row& r : rows) {
        Rig s({{"hello", 4}}, {{"hello", r.states}}, r.outputs);
        EXPECT_EQ(s.start(), r.code) << r.what;
    }
    Rig s({{"hello", 2}}, {{"hello", {1, 2}}});
    for (const char* drop : {"WKX_MLP", "WKX_VID"}) {
        std::vector<WkxResItem> l;
        for (const WkxResItem& it : s.list)
            if (std::strcmp(it.strType, drop) != 0)
                l.push_back(it);
        // A second keyword entry takes the place of the dropped item, so the list keeps its three
        // entries and the refusal can only come from the missing resource.
        l.push_back(item(&s.kw.net, "WKX_KEYWORD"));
        EXPECT_EQ(s.x.start(l.data(), (int32_t)l.size()), 90008) << "no " << drop;
    }
    Rig other({{"world", 2}}, {{"hello", {1, 2}}});
    EXPECT_EQ(other.start(), 90008) << "no keyword state the model knows";
    // Entry 1 is the WKX_VID item, as the Rig orders them.
    s.list[1].pData = nullptr;
    EXPECT_EQ(s.start(), 90008) << "a speaker model entry without data";
}

// State 17 occurs twice in "hello" and once in "world" but gets a single column. The columns
// follow the ascending state numbers, not the order in the records.
TEST(DnnIVector, SharedStatesTakeOneColumnAndPosteriorsSumToOne)
{
    Rig s({{"hello", 3}, {"world", 2}}, {{"hello", {17, 4, 17, 9}}, {"world", {17, 30}}});
    ASSERT_EQ(s.start(), 0);
    EXPECT_EQ(s.x.posterior_width(), 4u) << "4, 9, 17, 30";
    std::vector<int16_t> row(kOutputs, -100);
    row[17] = 0;
    ASSERT_EQ(s.x.push(row.data()), 0);
    const float* p = s.x.posterior(0);
    double sum = 0, e[4];
    const uint16_t ids[4] = {4, 9, 17, 30};
    // Each exponential is stored and summed in one step; dividing by the sum gives the expected
    // share of the column.
    for (int j = 0; j < 4; ++j)
        sum += e[j] = std::exp((row[ids[j]] - 0.25 * s.mlp.pri[ids[j]]) / 256.0);
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(p[j], e[j] / sum, 1e-5) << "column " << j << " is state " << ids[j];

    // The exponent is (-32768 - 8191.75) / 256, about -160. Its exponential, near 1e-70, is far
    // below the smallest float and becomes 0 for every state.
    row.assign(kOutputs, -32768);
    for (int16_t& v : s.mlp.pri)
        v = 32767;
    ASSERT_EQ(s.x.push(row.data()), 0);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(s.x.posterior(1)[j], 0.0f) << "every exponential 0: S is 1";
    // A null row is refused and takes no place in the ring, so the end stays at 2.
    EXPECT_EQ(s.x.push(nullptr), 90005);
    EXPECT_EQ(s.x.posterior_end(), 2);
}

// The records come in the opposite order to the model, with their states unsorted. This checks
// that the index follows the model and that Gaussians are matched to states by ascending number:
// {9, 3, 5, 7} is read as 3, 5, 7, 9.
TEST(DnnIVector, TheIVectorIsTheSolutionOfItsPrecisionSystem)
{
    Rig s({{"hello", 4}, {"world", 3}}, {{"world", {2, 11, 6}}, {"hello", {9, 3, 5, 7}}});
    s.sm.weight[0][2] = 1e-6f; // gathered, but kept out of L and b
    ASSERT_EQ(s.start(), 0);
    VprLPCC fea(24);
    Utterance u(s.x, fea, 60, 21);
    const int b = 12, e = 52;
    // The PLP frames must be built for the same span before the flush, which reads them from the
    // start of that span.
    ASSERT_EQ(fea.build_plp(b, e), 0);
    std::vector<float> iv(s.x.get_ivector_dim(), 99.0f);
    ASSERT_EQ(iv.size(), 6u);
    int32_t idx = -9;
    ASSERT_EQ(s.x.flush(&fea, "hello", 5, b, e, &idx, iv.data()), 0);
    EXPECT_EQ(idx, 0);
    // The last list is the union of both records, 7 states, because "world" shares in the
    // normalisation even when only "hello" is asked for.
    const std::vector<double> ref =
        reference_ivector(s.sm.m, 0, s.mlp, {3, 5, 7, 9}, u.rows, fea, b, e, {2, 3, 5, 6, 7, 9, 11});
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(iv[i], ref[i], 1e-3 * (1 + std::fabs(ref[i]))) << i;
    EXPECT_EQ(s.x.posterior_end(), 0) << "a flush empties the ring";

    // The ring is empty and counts from 0 again, so the same rows have to be pushed anew.
    // build_plp is not called a second time: the flush and the reference both use the frames built
    // above.
    Utterance again(s.x, fea, 60, 21);
    ASSERT_EQ(s.x.flush(&fea, "undefine", 8, b, e, &idx, iv.data()), 0);
    EXPECT_EQ(idx, 1) << "no keyword: every model keyword in turn, the last one's vector";
    const std::vector<double> ref1 =
        reference_ivector(s.sm.m, 1, s.mlp, {2, 6, 11}, again.rows, fea, b, e, {2, 3, 5, 6, 7, 9, 11});
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(iv[i], ref1[i], 1e-3 * (1 + std::fabs(ref1[i]))) << i;
}

// Tells apart three outcomes: a zero vector, no keyword (return 0, index -1, output untouched) and
// an error code for a span that cannot be read or a system that cannot be solved.
TEST(DnnIVector, SpansAndKeywordsThatGiveNoVector)
{
    Rig s({{"hello", 2}, {"world", 2}}, {{"hello", {1, 2}}});
    ASSERT_EQ(s.start(), 0);
    VprLPCC fea(24);
    Utterance u(s.x, fea, 10, 3);
    ASSERT_EQ(fea.build_plp(0, 10), 0);
    std::vector<float> iv(6, 5.0f);
    int32_t idx = 0;
    ASSERT_EQ(s.x.flush(&fea, "hello", 5, 4, 4, &idx, iv.data()), 0);
    EXPECT_EQ(iv, std::vector<float>(6, 0.0f)) << "an empty span: L = I, b = 0";

    iv.assign(6, 5.0f);
    // The ring is already empty after the flush above, yet this returns 0 and not 90004: the
    // keyword is looked up before the span is checked.
    EXPECT_EQ(s.x.flush(&fea, "world", 5, 0, 10, &idx, iv.data()), 0);
    EXPECT_EQ(idx, -1) << "the model knows it, no keyword record carries it";
    EXPECT_EQ(s.x.flush(&fea, "nobody", 6, 0, 10, &idx, iv.data()), 0);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(iv, std::vector<float>(6, 5.0f));

    // The rings were emptied by the flushes: a span now holds no frames.
    EXPECT_EQ(s.x.flush(&fea, "hello", 5, 0, 10, &idx, iv.data()), 90004);
    // Ten posteriors end at 10, so a span up to 11 asks for one too many.
    Utterance w(s.x, fea, 10, 5);
    EXPECT_EQ(s.x.flush(&fea, "hello", 5, 0, 11, &idx, iv.data()), 90004) << "past the newest posterior";
    VprLPCC none(24);
    Utterance w2(s.x, none, 10, 5);
    none.stop();
    EXPECT_EQ(s.x.flush(&none, "hello", 5, 0, 10, &idx, iv.data()), 90004) << "no PLP frames built";

    // A model matrix that makes L indefinite.
    for (float& v : s.sm.tvt[0])
        v = 0;
    // Only Gaussian 0 gets the negative diagonal, so each diagonal entry of L is 1 - 50 * N_0; a
    // count of 5 would give -249.
    for (int q = 0; q < 6; ++q)
        s.sm.tvt[0][(size_t)q * 6 + q] = -50.0f;
    // With a floor of 0 all scores are equal, so the counts depend on the priors alone and not on
    // random rows.
    Utterance v(s.x, fea, 10, 4, 0);
    EXPECT_EQ(s.x.flush(&fea, "hello", 5, 0, 10, &idx, iv.data()), 90012);
    EXPECT_EQ(idx, 0);
}

// Frame numbers keep counting while old frames drop out: after 700 pushes the ring covers 188 to
// 699, and a position is addressed by its number in the utterance, not by its slot.
TEST(DnnIVector, TheRingKeepsTheLast512Posteriors)
{
    Rig s({{"hello", 2}}, {{"hello", {1, 2}}});
    ASSERT_EQ(s.start(), 0);
    std::vector<int16_t> row(kOutputs, 0);
    for (int t = 0; t < 700; ++t) {
        // Each frame gets a different score for state 1, so a read from the wrong slot would give
        // another posterior.
        row[1] = (int16_t)(-t);
        ASSERT_EQ(s.x.push(row.data()), 0);
    }
    EXPECT_EQ(s.x.posterior_begin(), 700 - 512);
    EXPECT_EQ(s.x.posterior_end(), 700);
    // Column 0 is state 1 with the score -699 of the last frame, and column 1 is state 2 with the
    // score 0.
    const double e1 = std::exp((-699 - 0.25 * s.mlp.pri[1]) / 256.0), e2 = std::exp((-0.25 * s.mlp.pri[2]) / 256.0);
    EXPECT_NEAR(s.x.posterior(699)[0], e1 / (e1 + e2), 1e-5);
    EXPECT_EQ(s.x.stop(), 0);
    // Stopping clears the ring and forgets the model, so the dimension goes back to 0.
    EXPECT_EQ(s.x.posterior_end(), 0);
    EXPECT_EQ(s.x.get_ivector_dim(), 0);
}

TEST(DnnIVector, CholeskyInverseOfSpdAndRefusalOfOthers)
{
    std::mt19937 rng(1);
    std::normal_distribution<float> nd;
    for (int n : {1, 2, 7, 33}) {
        std::vector<float> M((size_t)n * n), A((size_t)n * n, 0.0f), inv((size_t)n * n), row(n);
        for (float& v : M)
            v = nd(rng);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // A becomes M times its transpose, which is symmetric with no negative eigenvalue.
                // Adding n to the diagonal lifts them all to at least about n, so the matrix is
                // invertible and the error stays small enough for the tolerance.
                for (int k = 0; k < n; ++k)
                    A[(size_t)i * n + j] += M[(size_t)i * n + k] * M[(size_t)j * n + k];
                if (i == j)
                    A[(size_t)i * n + j] += (float)n;
            }
        // The inverse is computed from a copy, as A itself is needed below for the product with
        // inv, which must give the identity.
        std::vector<float> work(A);
        ASSERT_TRUE(WKX::spd_inverse(work.data(), inv.data(), row.data(), n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0;
                for (int k = 0; k < n; ++k)
                    s += (double)A[(size_t)i * n + k] * inv[(size_t)k * n + j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-4) << n << ": " << i << "," << j;
            }
    }
    // Elimination gives the second pivot: 1 - 1 = 0 for the singular matrix and 1 - 4 = -3 for the
    // indefinite one. Neither has a positive pivot to take the root of.
    float singular[4] = {1, 1, 1, 1}, indefinite[4] = {1, 2, 2, 1}, inv[4], row[2];
    EXPECT_FALSE(WKX::spd_inverse(singular, inv, row, 2));
    EXPECT_FALSE(WKX::spd_inverse(indefinite, inv, row, 2));
}

// A speaker model as the writer stores it and the loader builds it.
TEST(DnnIVector, ALoadedSpeakerModelGivesTheSameSolution)
{
    // Takes a speaker model through the writer and the loader, then uses the loaded object for
    // both the extractor and the reference. It has 4 Gaussians, to match the 4 states below, and
    // vectors of 5 values.
    const WKX::SpeakerFixture f = WKX::make_speaker_fixture(4, 5, 17);
    std::vector<WKX::ModelEntry> e = WKX::speaker_entries(f, 0, "hello", 0.3f, true);
    restest::Manager mgr;
    const ResSet vid = restest::key(1, "WKX_VID");
    ASSERT_EQ(mgr.addM(vid, WKX::write_vpr(WKX::write_mlp_table("VPR_RES", e, {}))), 0);
    WKX::GeneralResourceLink* link = WKX::as_link(mgr.mgr->Res_query(&vid));
    ASSERT_NE(link, nullptr);
    const WKX::VprModelRes* model = static_cast<const WKX::VprModelRes*>(link->pResObj_);

    // The states are unsorted on purpose; the reference gets them as 2, 8, 11, 30, the order in
    // which they belong to the Gaussians.
    Keywords kw({{"hello", {8, 2, 30, 11}}});
    Mlp mlp(kOutputs);
    VprCfg cfg;
    DNN_iVector x(&cfg);
    const WkxResItem list[] = {item(&mlp.net, "WKX_MLP"), item(link->pResObj_, "WKX_VID"), item(&kw.net, "WKX_KEYWORD")};
    ASSERT_EQ(x.start(list, 3), 0);
    VprLPCC fea(24);
    const std::vector<std::vector<int16_t>> rows = WKX::posterior_rows(30, (int)kOutputs, 8);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(2.0f, 3000.0f);
    // One row and one filterbank frame per step keep the ring and the feature store at the same
    // frame number.
    for (const auto& r : rows) {
        ASSERT_EQ(x.push(r.data()), 0);
        std::vector<float> fb(24);
        for (float& v : fb)
            v = d(rng);
        fea.push(fb.data());
    }
    ASSERT_EQ(fea.build_plp(3, 27), 0);
    std::vector<float> iv(5);
    int32_t idx = -1;
    ASSERT_EQ(x.flush(&fea, "hello", 5, 3, 27, &idx, iv.data()), 0);
    EXPECT_EQ(idx, 0);
    // With one keyword in use, its own states are also the whole normalisation set, so both lists
    // are the same.
    const std::vector<double> ref = reference_ivector(*model, 0, mlp, {2, 8, 11, 30}, rows, fea, 3, 27, {2, 8, 11, 30});
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(iv[i], ref[i], 1e-3 * (1 + std::fabs(ref[i]))) << i;
    const char* name = nullptr;
    float th = 0;
    ASSERT_EQ(x.get_keyword_info(0, &name, &th), 0);
    EXPECT_STREQ(name, "hello");
    EXPECT_FLOAT_EQ(th, 0.3f);
    const WKX::WkxPldaRes* plda = nullptr;
    ASSERT_EQ(x.get_plda_res(&plda, 0), 0);
    // Compares the 5 x 5 matrix value by value and exactly, since storing and loading must not
    // change a float.
    EXPECT_EQ(std::vector<float>(plda->P, plda->P + 25), f.P);
    EXPECT_EQ(x.stop(), 0);
}
