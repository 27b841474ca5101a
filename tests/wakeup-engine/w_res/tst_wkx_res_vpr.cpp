// Voiceprint models and enrolled speakers: models counted by their means,
// the checks of the model file, the five-slot ring through load, update and
// save, and what a refused update leaves.
#include "ResCfg.h"
#include "ResLoader_WkxVpr.h"
#include "ModelFile.h"
#include "ResLoader.h"
#include "wkx_subst_tables.h"
#include "res_fixture.h"

#include <vector>

using restest::key;
using restest::LogCapture;
using WKX::IvecRes;
using WKX::ModelEntry;
using WKX::VprModelRes;

namespace {

// Returns the object behind a key, or null when as_link yields no link. The cast is unchecked, so
// T must be the type that belongs to the key. The manager keeps ownership, and a pointer fetched
// once shows later updates of the same resource.
template <class T>
T* object_of(IRes_mgr* mgr, const ResSet& k)
{
    WKX::GeneralResourceLink* link = WKX::as_link(mgr->Res_query(&k));
    return link ? static_cast<T*>(link->pResObj_) : nullptr;
}

const ResSet VID = key(1, "WKX_VID"), IVEC = key(1, "WKX_IVECTOR");

// Models 0 .. n-1 of one fixture (D = 39, R = 3, 4 Gaussians).
std::vector<ModelEntry> models(int n, bool plda = true)
{
    // All models share the matrices of this one fixture and differ in name and threshold: kw0 has
    // 0.5, kw1 has 1.5, kw2 has 2.5.
    const WKX::SpeakerFixture f = WKX::make_speaker_fixture(4, 3, 11);
    std::vector<ModelEntry> e;
    // Model 1 is written without PLDA whatever the flag says. Tests pick entries by position: in
    // each model's group the second is the threshold and the fourth the mean, so a change of order
    // in speaker_entries breaks them.
    for (int k = 0; k < n; ++k)
        for (const ModelEntry& m : WKX::speaker_entries(f, k, "kw" + std::to_string(k), 0.5f + k, plda && k != 1))
            e.push_back(m);
    return e;
}

std::string vpr(const std::vector<ModelEntry>& e, bool encrypt = false)
{
    return WKX::write_vpr(WKX::write_mlp_table("VPR_RES", e, {}), encrypt);
}

// The values rise in steps of 0.25, which a float holds exactly at these sizes, so tests can
// compare whole vectors with ==.
std::vector<float> vec(int dim, float base)
{
    std::vector<float> v((size_t)dim);
    for (int i = 0; i < dim; ++i)
        v[(size_t)i] = base + 0.25f * (float)i;
    return v;
}

// An enrolled-speaker file whose sections may differ in length.
std::string ivec_sections(const std::vector<std::vector<float>>& sections)
{
    std::string body;
    for (const std::vector<float>& v : sections) {
        std::string h(128, '\0');
        // The length is in bytes: 4 floats give 16. Each section carries its own length, which
        // lets a test mix dimensions in one file.
        WKX::write_section_head(reinterpret_cast<uint8_t*>(&h[0]), "NULL", 1, nullptr, v.size() * 4, "NULL", 0);
        body += h + std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    }
    std::string top(128, '\0');
    // The fingerprint is taken over the plain body, so this must come before the substitution
    // below. The top head itself stays unsubstituted.
    WKX::write_section_head(reinterpret_cast<uint8_t*>(&top[0]), "NULL", (uint16_t)sections.size(),
                            WKX::md5_hex(body.data(), body.size()).c_str(), body.size(), "NULL", 0);
    // The section heads inside the body are substituted along with the values. The cast to uint8_t
    // keeps the table index within 0 to 255 where char is signed.
    for (char& c : body)
        c = (char)WKX::kWkxSaveTable[(uint8_t)c];
    return top + body;
}

// Files a loader refuses: the code, no link, and the line logged.
struct Refused {
    const char* name;
    std::string bytes;
    int code;
    const char* line;
};
// Each row gets its own manager, so a refused file cannot influence the next one. The capture is
// declared first and so outlives the manager. A null line skips the log check.
void expect_refused(const ResSet& k, const std::vector<Refused>& rows)
{
    for (const Refused& row : rows) {
        LogCapture log;
        restest::Manager m;
        EXPECT_EQ(m.addM(k, row.bytes), row.code) << row.name;
        EXPECT_EQ(m.mgr->Res_query(&k), nullptr) << row.name;
        if (row.line) {
            EXPECT_NE(log.text().find(row.line), std::string::npos) << row.name;
        }
    }
}

// Sets the [res] switch for the life of the object.
struct ConvertWavNum {
    // The switch lives in the shared configuration, so it reaches every resource loaded while the
    // object exists. The destructor writes "0" instead of the earlier value, so two of these
    // objects must not be nested.
    explicit ConvertWavNum(const char* v) { ResCfg::instance().set_para_value("wres_param_convert_wav_num", v); }
    ~ConvertWavNum() { ResCfg::instance().set_para_value("wres_param_convert_wav_num", "0"); }
};

} // namespace

TEST(VprModel, ThreeMeansBuildThreeModelsEachAsWritten)
{
    // The arguments must equal those in models(), because f serves as the expected content of
    // every model.
    const WKX::SpeakerFixture f = WKX::make_speaker_fixture(4, 3, 11);
    std::vector<ModelEntry> e = models(3);
    // mean_10 matches no model.
    ModelEntry ten = e[3];
    ten.name = "mean_10";
    e.push_back(ten);
    for (bool encrypt : {false, true}) {
        restest::Manager m;
        ASSERT_EQ(m.addM(VID, vpr(e, encrypt)), 0) << encrypt;
        const VprModelRes* r = object_of<VprModelRes>(m.mgr, VID);
        ASSERT_NE(r, nullptr);
        // Four entries have names starting with mean_, but a model counts only when its whole name
        // fits, so mean_10 is not taken for model 1 or for a fourth one.
        EXPECT_EQ(r->model_count, 3);
        EXPECT_EQ(r->fea_dim, 39);
        EXPECT_EQ(r->t_rows_per_dim, 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_STREQ(r->name[k], ("kw" + std::to_string(k)).c_str());
            EXPECT_FLOAT_EQ(r->threshold[k], 0.5f + k);
            EXPECT_EQ(r->weight_dim[k], 4);
            EXPECT_EQ(std::vector<float>(r->mean[k], r->mean[k] + f.mean.size()), f.mean);
            EXPECT_EQ(std::vector<float>(r->t_var[k], r->t_var[k] + f.tVar.size()), f.tVar);
            // The 36 values are 4 Gaussians times a 3 by 3 matrix.
            EXPECT_EQ(std::vector<float>(r->t_var_t_trans[k], r->t_var_t_trans[k] + 36), f.tVarTTrans);
        }
        // Model 1 was written without mat0_1: no PLDA, and still loads.
        EXPECT_EQ(std::vector<float>(r->plda[0].P, r->plda[0].P + 9), f.P);
        EXPECT_EQ(std::vector<float>(r->plda[2].vv, r->plda[2].vv + 9), f.vv);
        const WKX::WkxPldaRes& none = r->plda[1];
        // Absent PLDA shows as null pointers in every field, not as zero-filled matrices.
        for (const float* p : {none.mat0, none.pldamean, none.mu, none.P, none.Q, none.vv})
            EXPECT_EQ(p, nullptr);
        // Slots past model_count stay null.
        for (int k = 3; k < 5; ++k)
            EXPECT_EQ(r->mean[k], nullptr);
    }
}

TEST(VprModel, RefusedFiles)
{
    std::vector<ModelEntry> unmatched = models(2);
    for (ModelEntry& x : unmatched)
        if (x.name == "mean_1")
            x.rows = 13, x.cols = 12; // same values, another feature dimension
    std::string badMd5 = vpr(models(1));
    // One flipped bit leaves the length right, so the fingerprint is what refuses the file.
    badMd5[200] ^= 1;
    ModelEntry mean10 = models(1)[3];
    mean10.name = "mean_10";
    std::vector<ModelEntry> noThreshold = models(1);
    // This removes threshold_0 and keeps mean_0, so the model is still counted and then found to
    // lack its threshold.
    noThreshold.erase(noThreshold.begin() + 1);
    // Damage to the file as a whole (fingerprint, cut short, head only) answers 60005, while
    // contents that make no usable model answer 60007. The ret inside a logged line can be 0
    // although the call returns 60007. In the first row 13 by 12 gives the same 156 values as 4 by
    // 39, so the entry's size is still right and the dimension is what fails.
    expect_refused(VID, {
        {"feature dimension mismatch", vpr(unmatched), 60007, " | Unmatched VPR input FEA dim. ERROR: ret = 0"},
        {"fingerprint", badMd5, 60005, "Res VPR is InValid ERROR: ret = 60005"},
        {"six models", vpr(models(6)), 60007, " | 6 VPR models, at most 5"},
        {"no mean_0", vpr({mean10}), 60007, " | VPR FEA dim -1"},
        {"no threshold", vpr(noThreshold), 60007, "VPR threshold missing."},
        {"VPR_MODEL without its table", WKX::write_vpr(""), 60007, "load_res | InValid VPR Res. ERROR: ret = 0"},
        {"another table type", WKX::write_vpr(WKX::write_mlp_table("VPR_RESX", models(1), {})), 60007, nullptr},
        {"truncated", vpr(models(1)).substr(0, 5000), 60005, " is InValid"},
        {"a head only", std::string(50, '\0'), 60005, " is InValid"},
    });
}

TEST(VprModel, TakesNoParametersUpdatesOrSaves)
{
    restest::Manager m;
    ASSERT_EQ(m.addM(VID, vpr(models(1))), 0);
    char buf[16];
    uint32_t out = 0;
    EXPECT_EQ(m.mgr->Res_setParam(&VID, "x", "1"), 60005);
    EXPECT_EQ(m.mgr->Res_getParam(&VID, "x", buf, sizeof buf), 60005);
    // The buffer is uninitialised, which does not matter because the type refuses updates whatever
    // they contain.
    EXPECT_EQ(m.mgr->Res_update(&VID, buf, 4, nullptr, 0), 60011);
    EXPECT_EQ(m.mgr->Res_save(&VID, buf, sizeof buf, &out), 60011);
}

TEST(Ivec, SevenSectionsKeepTheLastFive)
{
    std::vector<std::vector<float>> v;
    for (int i = 0; i < 7; ++i)
        v.push_back(vec(10, 100.0f * (float)i));
    restest::Manager m;
    ASSERT_EQ(m.addM(IVEC, WKX::write_ivec(v)), 0);
    const IvecRes* r = object_of<IvecRes>(m.mgr, IVEC);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count, 5);
    // total counts every vector ever taken, while count stops at the five slots. The vector with
    // index i goes to slot i % 5, so indexes 5 and 6 land in slots 0 and 1.
    EXPECT_EQ(r->total, 7);
    EXPECT_EQ(r->dim, 10);
    // Vectors 6 and 7 replaced slots 1 and 2.
    const int want[5] = {5, 6, 2, 3, 4};
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(std::vector<float>(r->ivec[s], r->ivec[s] + 10), v[(size_t)want[s]]) << s;
    // The mean of what is kept: (500 + 600 + 200 + 300 + 400) / 5.
    EXPECT_FLOAT_EQ(r->mean[0], 400.0f);
    // The last element adds 9 * 0.25 = 2.25 to the mean of 400.
    EXPECT_FLOAT_EQ(r->mean[9], 402.25f);
}

TEST(Ivec, SaveQueriesTheLengthAndReloadsTheSame)
{
    restest::Manager m;
    ASSERT_EQ(m.mgr->Res_addM(&IVEC, nullptr, 0, nullptr, 0, 0), 0);
    const std::vector<float> a = vec(100, 1.0f), b = vec(100, -3.0f);
    // The length is in bytes, so 400 means 100 floats. The first accepted update sets the
    // dimension.
    ASSERT_EQ(m.mgr->Res_update(&IVEC, a.data(), 400, nullptr, 0), 0);
    ASSERT_EQ(m.mgr->Res_update(&IVEC, b.data(), 400, nullptr, 0), 0);
    uint32_t out = 0;
    // A null buffer asks for the size needed: a top head of 128, two sections of 128 + 400, and
    // one spare byte, 128 + 1056 + 1 = 1185.
    EXPECT_EQ(m.mgr->Res_save(&IVEC, nullptr, 0, &out), 0);
    EXPECT_EQ(out, 1185u);
    std::string buf(1185, '\0');
    // 1184 bytes would hold the data, but the spare byte is required too, so the call is refused.
    // out then gives the data length without that byte, as it does after a successful save.
    EXPECT_EQ(m.mgr->Res_save(&IVEC, &buf[0], 1184, &out), 60012);
    EXPECT_EQ(out, 1184u);
    ASSERT_EQ(m.mgr->Res_save(&IVEC, &buf[0], 1185, &out), 0);
    ASSERT_EQ(out, 1184u);
    // The spare byte is cut off so that the comparison and the reload see exactly the file's
    // bytes.
    buf.resize(out);
    EXPECT_EQ(buf, WKX::write_ivec({a, b}));
    // The head as it is stored: the top head counts the sections and names
    // the body's length.
    WKX::ResSectionHead h;
    ASSERT_TRUE(WKX::read_section_head(buf.data(), buf.size(), h));
    EXPECT_EQ(h.sectionCount, 2);
    // Two sections of 128 + 400 bytes each; the top head does not count itself.
    EXPECT_EQ(h.storedLen, 1056u);
    EXPECT_STREQ(h.typeName, "NULL");
    EXPECT_STREQ(h.cipher, "NULL");

    const IvecRes* before = object_of<IvecRes>(m.mgr, IVEC);
    const std::vector<float> mean(before->mean, before->mean + 100);
    const ResSet again = key(2, "WKX_IVECTOR");
    ASSERT_EQ(m.addM(again, buf), 0);
    const IvecRes* r = object_of<IvecRes>(m.mgr, again);
    EXPECT_EQ(r->count, 2);
    EXPECT_EQ(r->dim, 100);
    EXPECT_EQ(std::vector<float>(r->ivec[0], r->ivec[0] + 100), a);
    EXPECT_EQ(std::vector<float>(r->ivec[1], r->ivec[1] + 100), b);
    // Exact equality holds because a load arrives at the same mean as the two updates did.
    EXPECT_EQ(std::vector<float>(r->mean, r->mean + 100), mean);
    // The two first values are 1 and -3, and their mean is -1.
    EXPECT_FLOAT_EQ(mean[0], -1.0f);
}

TEST(Ivec, RefusedUpdatesAndSaves)
{
    restest::Manager m;
    ASSERT_EQ(m.mgr->Res_addM(&IVEC, nullptr, 0, nullptr, 0, 0), 0);
    // The 7 lets the check for 0 show that the refused save wrote to out.
    uint32_t out = 7;
    char buf[8];
    {
        LogCapture log;
        EXPECT_EQ(m.mgr->Res_save(&IVEC, buf, sizeof buf, &out), 60002);
        EXPECT_EQ(out, 0u);
        EXPECT_NE(log.text().find(" | Invalid RES, ret = 60002 ERROR: ret = 60002"), std::string::npos);
    }
    // A first update that is refused fixes no dimension: the next one of
    // another length is taken.
    const std::vector<float> v = vec(100, 2.0f);
    // Six bytes are not a whole number of floats.
    EXPECT_EQ(m.mgr->Res_update(&IVEC, v.data(), 6, nullptr, 0), 60005);
    const IvecRes* r = object_of<IvecRes>(m.mgr, IVEC);
    EXPECT_EQ(r->dim, 0);
    EXPECT_EQ(r->mean, nullptr);
    ASSERT_EQ(m.mgr->Res_update(&IVEC, v.data(), 400, nullptr, 0), 0);
    EXPECT_EQ(r->dim, 100);
    std::vector<float> longer = vec(101, 0.0f);
    LogCapture log;
    // 404 bytes are 101 whole floats, so only the dimension of 100 fixed by the update before can
    // refuse them.
    EXPECT_EQ(m.mgr->Res_update(&IVEC, longer.data(), 404, nullptr, 0), 60005);
    EXPECT_NE(log.text().find(" | Invalid RES len. ERROR: ret = 60005"), std::string::npos);
    // The refused vector changes neither the counters nor the mean, which with a single vector
    // equals that vector.
    EXPECT_EQ(r->count, 1);
    EXPECT_EQ(r->total, 1);
    EXPECT_EQ(std::vector<float>(r->mean, r->mean + 100), v);
}

TEST(Ivec, TheRingTurnsOnUpdate)
{
    restest::Manager m;
    ASSERT_EQ(m.mgr->Res_addM(&IVEC, nullptr, 0, nullptr, 0, 0), 0);
    // Updates 0 to 4 fill the slots, then 5, 6 and 7 overwrite slots 0, 1 and 2. Slots 3 and 4
    // keep 3 and 4, so the mean starts at 25 / 5 = 5.
    for (int i = 0; i < 8; ++i) {
        const std::vector<float> v = vec(3, (float)i);
        ASSERT_EQ(m.mgr->Res_update(&IVEC, v.data(), 12, nullptr, 0), 0);
    }
    const IvecRes* r = object_of<IvecRes>(m.mgr, IVEC);
    EXPECT_EQ(r->count, 5);
    EXPECT_EQ(r->total, 8);
    EXPECT_FLOAT_EQ(r->ivec[0][0], 5.0f);
    EXPECT_FLOAT_EQ(r->ivec[2][0], 7.0f);
    EXPECT_FLOAT_EQ(r->ivec[3][0], 3.0f);
    EXPECT_FLOAT_EQ(r->mean[0], (5 + 6 + 7 + 3 + 4) / 5.0f);
}

TEST(Ivec, MeanIsZeroWhenTheResourceConvertsWavs)
{
    restest::Manager m;
    // The switch must be on before the add, because the loaded resource carries it in
    // convert_wav_num.
    ConvertWavNum on("1");
    ASSERT_EQ(m.addM(IVEC, WKX::write_ivec({vec(4, 1.0f), vec(4, 5.0f)})), 0);
    const IvecRes* r = object_of<IvecRes>(m.mgr, IVEC);
    EXPECT_EQ(r->convert_wav_num, 1);
    // An ordinary mean would start at (1 + 5) / 2 = 3, so the zeros show that averaging was left
    // out. The update below must not bring it back.
    EXPECT_EQ(std::vector<float>(r->mean, r->mean + 4), std::vector<float>(4, 0.0f));
    const std::vector<float> v = vec(4, 9.0f);
    ASSERT_EQ(m.mgr->Res_update(&IVEC, v.data(), 16, nullptr, 0), 0);
    EXPECT_EQ(std::vector<float>(r->mean, r->mean + 4), std::vector<float>(4, 0.0f));
}

TEST(Ivec, RefusedFiles)
{
    std::string md5 = WKX::write_ivec({vec(4, 1.0f)});
    // Byte 140 lies behind the 128-byte top head, so the body changes while the stored fingerprint
    // stays.
    md5[140] ^= 1;
    // Fingerprint and lengths are right here, which lets the file get as far as the comparison of
    // dimensions.
    const std::string dims = ivec_sections({vec(4, 1.0f), vec(3, 2.0f)});
    std::string noSections = WKX::write_ivec({});
    // Unlike the voiceprint loader, this one answers 60007 for a bad fingerprint and for a bare
    // head as well.
    expect_refused(IVEC, {
        {"fingerprint", md5, 60007, "Res NULL is InValid ERROR: ret = 0"},
        {"dimensions differ", dims, 60007, "Invalid input i-vector dim. ERROR: ret = 0"},
        {"no section", noSections, 60007, "Invalid RES. ERROR: ret = 0"},
        {"length", WKX::write_ivec({vec(4, 1.0f)}) + "x", 60007, "load_imp | load link should not be NULL ERROR: ret = 60007"},
        {"a head only", std::string(60, '\0'), 60007, nullptr},
    });
}

TEST(VprTool, WritesWhatTheWritersWrite)
{
    const std::string dir = restest::temp_dir();
    const std::string tool = std::string("'") + WKX_MKRES + "' ";
    // Yields the status from std::system, so the tests look only for zero or nonzero. The tool's
    // error output is dropped because some runs are meant to fail.
    auto run = [&](const std::string& args) { return std::system((tool + args + " 2>/dev/null").c_str()); };
    const std::vector<float> a = vec(5, 1.0f), b = vec(5, 2.0f), c = vec(4, 0.0f);
    auto raw = [](const std::vector<float>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4); };
    restest::write_file(dir + "/a.raw", raw(a));
    restest::write_file(dir + "/b.raw", raw(b));
    restest::write_file(dir + "/c.raw", raw(c));
    ASSERT_EQ(run("ivec '" + dir + "/i.bin' '" + dir + "/a.raw' '" + dir + "/b.raw'"), 0);
    EXPECT_EQ(restest::read_file(dir + "/i.bin"), WKX::write_ivec({a, b}));
    // The second vector has 4 values against 5 in the first, and the tool must refuse to mix them.
    EXPECT_NE(run("ivec '" + dir + "/j.bin' '" + dir + "/a.raw' '" + dir + "/c.raw'"), 0);

    restest::write_file(dir + "/m.raw", raw(vec(6, 3.0f)));
    restest::write_file(dir + "/t.raw", raw({0.5f}));
    // The entries name t.raw and m.raw without a directory; both files lie beside the description.
    restest::write_file(dir + "/v.txt", "table VPR_RES\nentry threshold_0 float 1 1 0 0 t.raw\n"
                                        "entry mean_0 float 3 2 0 0 m.raw\n");
    // The same two entries built in memory: 3 by 2 takes the 6 values of m.raw.
    ModelEntry th{"threshold_0", "float", 1, 1, 0, 0, raw({0.5f})}, mean{"mean_0", "float", 3, 2, 0, 0, raw(vec(6, 3.0f))};
    ASSERT_EQ(run("vpr '" + dir + "/v.txt' '" + dir + "/v.bin' --encrypt"), 0);
    EXPECT_EQ(restest::read_file(dir + "/v.bin"), vpr({th, mean}, true));

    restest::write_file(dir + "/s.txt", "table MLP_RES_FULLYCNN_VECTOR\nparam keyword hi\nparam thresh 0.5\n"
                                        "entry mean_0 float 3 2 0 0 m.raw\nentry fc7_weight float 2 3 0 0 m.raw\n");
    ASSERT_EQ(run("cnnvec '" + dir + "/s.bin' '" + dir + "/s.txt' '" + dir + "/s.txt'"), 0);
    // The classifier's rows padded to 32 values each.
    ModelEntry fc{"fc7_weight", "float", 2, 32, 0, 0, raw(vec(3, 3.0f)) + std::string(29 * 4, '\0') + raw(vec(3, 3.75f)) +
                                                          std::string(29 * 4, '\0')};
    // Each classifier row of 3 values gets 29 zeros to reach 32. The second row starts with the
    // fourth value, 3 + 3 * 0.25 = 3.75. mean_0 is not padded.
    const std::string sub =
        WKX::write_mlp_table("MLP_RES_FULLYCNN_VECTOR", {mean, fc}, {{"keyword", "hi"}, {"thresh", "0.5"}});
    // The description was passed twice, so the same table appears twice in the body.
    EXPECT_EQ(restest::read_file(dir + "/s.bin"), WKX::write_model("DNN", WKX::write_cnn_vector_body({sub, sub}), false));

    // The test speaker model loads as its three models.
    ASSERT_EQ(run("speaker '" + dir + "/k.bin' 8 4 3"), 0);
    restest::Manager m;
    ASSERT_EQ(m.addM(VID, restest::read_file(dir + "/k.bin")), 0);
    const VprModelRes* r = object_of<VprModelRes>(m.mgr, VID);
    EXPECT_EQ(r->model_count, 3);
    EXPECT_EQ(r->fea_dim, 39);
    // The 4 and the 8 from the command line come back as t_rows_per_dim and weight_dim.
    EXPECT_EQ(r->t_rows_per_dim, 4);
    EXPECT_EQ(r->weight_dim[2], 8);
    // With 0 in the place of the 8 the tool must fail.
    EXPECT_NE(run("speaker '" + dir + "/k.bin' 0 4"), 0);
}
