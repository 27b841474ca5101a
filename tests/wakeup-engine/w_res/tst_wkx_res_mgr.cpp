// The resource manager's operations, the link and its fingerprint, and the
// shared helpers of the loaders.
#include "ResCfg.h"
#include "ResLoader.h"
#include "Res_mgr.h"
#include "StateArcNet.h"
#include "res_fixture.h"
#include "res_helpers.h"

#include <openssl/evp.h>
#include <snappy.h>

#include <memory>
#include <vector>

using restest::key;
using restest::LogCapture;

namespace {

// Computes the MD5 through OpenSSL, so the fingerprint test compares the link's digest with one
// from a second implementation.
std::string openssl_md5_hex(const std::string& bytes)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
    // Sixteen digest bytes give 32 hex digits plus the NUL. Each snprintf writes two digits and a
    // terminator that the next round overwrites, so the last NUL lands in hex[32].
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

} // namespace

TEST(ResMgr, AddingTwiceUnreadableFilesAndDependencies)
{
    restest::Manager m;
    const std::string dir = restest::temp_dir();
    const std::string good = dir + "/filler.bin", empty = dir + "/empty.bin";
    restest::write_file(good, restest::filler_file());
    restest::write_file(empty, "");
    // f1 and f2 share type and bytes and differ only in id, so the failures on f2 below cannot be
    // blamed on the file already loaded as f1.
    const ResSet f1 = key(1, "WKX_FILLER"), f2 = key(2, "WKX_FILLER"), kw = key(3, "WKX_KEYWORD");

    EXPECT_EQ(m.mgr->Res_add(&f1, good.c_str(), 0, nullptr, 0), 0);
    IRes* first = m.mgr->Res_query(&f1);
    // The two ways of adding answer a duplicate differently: 60003 from a file, 0 from memory. The
    // pointer query after them shows that neither replaced the link.
    EXPECT_EQ(m.mgr->Res_add(&f1, good.c_str(), 0, nullptr, 0), 60003);
    EXPECT_EQ(m.addM(f1, restest::filler_file()), 0) << "memory: nothing loaded, success";
    EXPECT_EQ(m.mgr->Res_query(&f1), first);
    // f1 is already loaded, yet the answer is 60006 and not 60003: the null path is noticed before
    // the duplicate.
    EXPECT_EQ(m.mgr->Res_add(&f1, nullptr, 0, nullptr, 0), 60006);

    // An unreadable or empty file fails, and the same key then loads.
    EXPECT_EQ(m.mgr->Res_add(&f2, (dir + "/missing").c_str(), 0, nullptr, 0), 60004);
    EXPECT_EQ(m.mgr->Res_add(&f2, empty.c_str(), 0, nullptr, 0), 60004);
    // An entry left behind by a failed add would turn the next add of f2 into a duplicate, 60003.
    EXPECT_EQ(m.mgr->Res_query(&f2), nullptr);
    EXPECT_EQ(m.mgr->Res_add(&f2, good.c_str(), 0, nullptr, 0), 0);

    // A missing dependency, then the same add after it was added.
    const ResSet dep = key(9, "WKX_FILLER");
    // The refused add must leave nothing under kw. From memory a duplicate also answers 0, so a
    // leftover would hide that the later add loaded nothing.
    EXPECT_EQ(m.addM(kw, restest::keyword_file(), &dep, 1), 60002);
    EXPECT_EQ(m.addM(dep, restest::filler_file()), 0);
    EXPECT_EQ(m.addM(kw, restest::keyword_file(), &dep, 1), 0);
    EXPECT_EQ(m.mgr->Res_query(&dep)->get_ref_count(), 0) << "the load's own reference is given back";
}

// One unknown category gets a different code from each group of operations, and callers may depend
// on which: 60005 for file add and delete, 60009 for memory add, update and save, 60003 for
// setParam.
TEST(ResMgr, CategoriesRefusedByOperation)
{
    restest::Manager m;
    const ResSet bad = key(1, "WKX_NOPE");
    char buf[8];
    // Starts at 7 so that the 0 checked after the refused save must have been written by the save.
    uint32_t out = 7;
    EXPECT_EQ(m.mgr->Res_add(&bad, "/x", 0, nullptr, 0), 60005);
    EXPECT_EQ(m.mgr->Res_delete(&bad), 60005);
    EXPECT_EQ(m.addM(bad, "x"), 60009);
    EXPECT_EQ(m.mgr->Res_update(&bad, "x", 1, nullptr, 0), 60009);
    EXPECT_EQ(m.mgr->Res_save(&bad, buf, sizeof buf, &out), 60009);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(m.mgr->Res_setParam(&bad, "p", "v"), 60003);
    // Categories of the table without a loader are refused and leave nothing.
    for (const char* type : {"PHONESYMS", "STATESYMS"}) {
        const ResSet k = key(1, type);
        EXPECT_EQ(m.addM(k, "x"), 60009) << type;
        EXPECT_EQ(m.mgr->Res_query(&k), nullptr);
        EXPECT_EQ(m.addM(k, "x"), 60009) << "the adding set was emptied";
    }
}

TEST(ResMgr, SaveUpdateAndDeleteGuards)
{
    restest::Manager m;
    const ResSet kw = key(1, "WKX_KEYWORD"), f = key(2, "WKX_FILLER");
    ASSERT_EQ(m.addM(kw, restest::keyword_file()), 0);
    ASSERT_EQ(m.addM(f, restest::filler_file()), 0);
    uint32_t out = 99;
    char buf[8];
    // A null buffer of size 0 asks for the length. A real buffer of size 0, two lines on, is
    // refused with 60011 and the length set back to 0.
    EXPECT_EQ(m.mgr->Res_save(&kw, nullptr, 0, &out), 0) << "a length query reaches the loader";
    EXPECT_GT(out, 1u);
    EXPECT_EQ(m.mgr->Res_save(&kw, buf, 0, &out), 60011);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(m.mgr->Res_update(&kw, "x", 0, nullptr, 0), 60011);
    const ResSet absent = key(5, "WKX_KEYWORD");
    // The size is 1 here because a size of 0 would bring its own refusal, as the line above shows
    // for a loaded key.
    EXPECT_EQ(m.mgr->Res_update(&absent, "x", 1, nullptr, 0), 60002);
    EXPECT_EQ(m.mgr->Res_save(&absent, buf, sizeof buf, &out), 60002);

    // Busy locks: an instance's read lock stops an update, not a save.
    WKX::Res* link = dynamic_cast<WKX::Res*>(m.mgr->Res_query(&kw));
    ASSERT_EQ(link->try_read_lock(), 0);
    // The seven bytes are the whole text "1 2,3,x". The read lock held by the test is what gives
    // 60014; a save passes beside it and is stopped, with 60013, only by the write lock.
    EXPECT_EQ(m.mgr->Res_update(&kw, "1 2,3,x", 7, &f, 1), 60014);
    EXPECT_EQ(m.mgr->Res_save(&kw, nullptr, 0, &out), 0);
    link->unlock_read();
    ASSERT_EQ(link->try_write_lock(), 0);
    EXPECT_EQ(m.mgr->Res_save(&kw, nullptr, 0, &out), 60013);
    // Must come before the next save, which would otherwise answer 60013 again.
    link->unlock_write();

    // Delete while referenced, then once given back.
    IRes* held = m.mgr->Res_query_ref(&kw);
    ASSERT_EQ(held, link);
    EXPECT_EQ(m.mgr->Res_delete(&kw), 60010);
    EXPECT_EQ(m.mgr->Res_save(&kw, nullptr, 0, &out), 0) << "a refused delete leaves it usable";
    // Gives back the reference taken by Res_query_ref. The first delete then succeeds and the
    // second finds no such key, 60002.
    held->dec_ref_count();
    EXPECT_EQ(m.mgr->Res_delete(&kw), 0);
    EXPECT_EQ(m.mgr->Res_delete(&kw), 60002);
}

// The observer runs inside the outer Res_delete and calls the manager again on the same key. Both
// inner calls must see the key as gone, although the outer delete has not returned yet.
TEST(ResMgr, ADeleteOfAKeyBeingDeleted)
{
    restest::Manager m;
    const ResSet f = key(2, "WKX_FILLER");
    ASSERT_EQ(m.addM(f, restest::filler_file()), 0);
    // The starting values, -1 and a non-null pointer, differ from the expected ones, so the test
    // also fails if the observer is not called.
    struct Probe {
        IRes_mgr* mgr;
        int inner = -1;
        IRes* queried = reinterpret_cast<IRes*>(1);
    } probe{m.mgr};
    static_cast<WKX::Res_mgr*>(m.mgr)->set_delete_observer(
        [](void* user, const ResSet& k) {
            Probe* p = static_cast<Probe*>(user);
            p->inner = p->mgr->Res_delete(&k);
            p->queried = p->mgr->Res_query_ref(&k);
        },
        &probe);
    EXPECT_EQ(m.mgr->Res_delete(&f), 0);
    EXPECT_EQ(probe.inner, 60002);
    EXPECT_EQ(probe.queried, nullptr) << "no reference is handed out on a key being deleted";
    // m is declared before probe and so destroyed after it. Clearing the observer keeps the
    // manager from holding a pointer to a dead local.
    static_cast<WKX::Res_mgr*>(m.mgr)->set_delete_observer(nullptr, nullptr);
}

TEST(ResMgr, DestroyWithAReferencedLinkKeepsItAndWhatFollowsInKeyOrder)
{
    IRes_mgr* mgr = createResMgr(nullptr);
    // Added out of order, with a negative id and two types sharing id 2, so the order of deletion
    // must come from the keys and not from the order of adding.
    const ResSet keys[] = {key(3, "WKX_KEYWORD"), key(1, "WKX_FILLER"), key(2, "WKX_KEYWORD"),
                           key(2, "WKX_FILLER"), key(-4, "WKX_FILLER")};
    for (const ResSet& k : keys) {
        // Index 4 is the first letter after "WKX_": F for the filler type, K for the keyword type.
        const std::string bytes = k.szResType_[4] == 'F' ? restest::filler_file() : restest::keyword_file();
        ASSERT_EQ(mgr->Res_addM(&k, bytes.data(), bytes.size(), nullptr, 0, 0), 0);
    }
    // Key order: (-4,F) (1,F) (2,F) (2,K) (3,K); (2,K) is held.
    IRes* held = mgr->Res_query_ref(&keys[2]);
    LogCapture log(2);
    // The refused destroy leaves the manager alive, which is why the queries below and the second
    // destroy may still use mgr.
    EXPECT_EQ(destroyResMgr(mgr), 60010);
    const std::string text = log.text();
    EXPECT_NE(text.find("Res_delete fail, szResType: WKX_KEYWORD, ResId: 2 is referenced by one or more WKX "
                        "instance. ERROR: ret = 60010"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Res_unload fail, please make sure all RES are NOT referenced by any WKX instance. ERROR: "
                        "ret = 60010"),
              std::string::npos);
    // keys[4], keys[1] and keys[3] sort before the held (2,K) and are gone. keys[0], which is
    // (3,K), sorts after it and stays, since deletion stops at the first refusal.
    EXPECT_EQ(mgr->Res_query_ref(&keys[4]), nullptr);
    EXPECT_EQ(mgr->Res_query_ref(&keys[1]), nullptr);
    EXPECT_EQ(mgr->Res_query_ref(&keys[3]), nullptr);
    EXPECT_NE(mgr->Res_query(&keys[0]), nullptr);
    // With the count back at 0 the second destroy succeeds. mgr must not be used after it.
    held->dec_ref_count();
    EXPECT_EQ(destroyResMgr(mgr), 0);
}

TEST(ResLink, FingerprintCountAndUri)
{
    restest::Manager m;
    const std::string dir = restest::temp_dir();
    const std::string bytes = restest::keyword_file();
    const ResSet a = key(7, "WKX_KEYWORD"), b = key(8, "WKX_KEYWORD");
    // The same for a file and for memory; a filler net's comes with the
    // body digest of its own check.
    const struct {
        ResSet file, memory;
        std::string bytes;
    } rows[] = {{a, b, bytes}, {key(1, "WKX_FILLER"), key(2, "WKX_FILLER"), restest::filler_file()}};
    for (const auto& r : rows) {
        // The type name in the path keeps the two rows from writing the same file.
        const std::string path = dir + "/" + r.file.szResType_ + ".bin";
        restest::write_file(path, r.bytes);
        ASSERT_EQ(m.mgr->Res_add(&r.file, path.c_str(), 0, nullptr, 0), 0);
        ASSERT_EQ(m.addM(r.memory, r.bytes), 0);
        EXPECT_STREQ(m.mgr->Res_query(&r.file)->get_res_md5(), openssl_md5_hex(r.bytes).c_str());
        EXPECT_STREQ(m.mgr->Res_query(&r.memory)->get_res_md5(), openssl_md5_hex(r.bytes).c_str());
        EXPECT_STREQ(m.mgr->Res_query(&r.memory)->get_res_uri(), "memres");
        EXPECT_EQ(m.mgr->Res_query(&r.file)->get_res_uri(), path);
    }
    // Key a must be free first: a memory add on a loaded key answers 0 without loading, and the
    // old digest would still be there.
    ASSERT_EQ(m.mgr->Res_delete(&a), 0);

    // The configuration is one shared instance, so the flag is set back right after. Without the
    // digest the string is "NULL", the type and the id joined: "NULL" + "WKX_KEYWORD" + "7".
    ResCfg::instance().wres_param_is_calc_md5_ = false;
    ASSERT_EQ(m.addM(a, bytes), 0);
    EXPECT_STREQ(m.mgr->Res_query(&a)->get_res_md5(), "NULLWKX_KEYWORD7");
    ResCfg::instance().wres_param_is_calc_md5_ = true;

    // The count floors at 0, with one ERROR line.
    IRes* link = m.mgr->Res_query(&b);
    LogCapture log(2);
    EXPECT_EQ(link->add_ref_count(), 1);
    EXPECT_EQ(link->add_ref_count(), 2);
    EXPECT_EQ(link->dec_ref_count(), 1);
    EXPECT_EQ(link->dec_ref_count(), 0);
    // The count has gone 1, 2, 1, 0; this extra decrement stays at 0 and is the call that logs.
    EXPECT_EQ(link->dec_ref_count(), 0);
    EXPECT_EQ(link->get_ref_count(), 0);
    const std::string text = log.text();
    EXPECT_EQ(LogCapture::count(text, "dec_ref_count | refCount number should not be negative"), 1u) << text;
    EXPECT_EQ(LogCapture::count(text, "] "), 1u) << "one line in all";

    // A URI of 2000 characters is kept as its first 1023.
    const std::string longPath = dir + "/" + std::string(2000, 'x');
    std::unique_ptr<WKX::ResLoader> loader(WKX::create_res_loader(0, nullptr));
    IRes* out = nullptr;
    // The link is made by the loader alone and belongs to no manager, so the test hands it back
    // with unload once the checks are done.
    loader->create_link(&out, &a, longPath.c_str());
    EXPECT_EQ(std::strlen(out->get_res_uri()), 1023u);
    EXPECT_EQ(std::string(out->get_res_uri()), longPath.substr(0, 1023));
    EXPECT_EQ(out->get_ref_count(), 0);
    loader->unload(out);
}

TEST(ResHelpers, AlignedBlocksAndTheSplitter)
{
    std::vector<void*> blocks;
    for (size_t size : {0, 1, 31, 32, 33, 4096, 100000})
        for (int i = 0; i < 40; ++i) {
            void* p = aligned_malloc(size + i);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ((uintptr_t)p % 32, 0u);
            // The byte just before the block must lie between 1 and 32. A 0 would leave no room
            // for the byte itself, and 32 is one full alignment step.
            const uint8_t advance = static_cast<uint8_t*>(p)[-1];
            EXPECT_GE(advance, 1);
            EXPECT_LE(advance, 32);
            // The 280 blocks, 7 sizes by 40 offsets, stay allocated together, so the allocator
            // cannot keep returning one address that happens to be aligned.
            blocks.push_back(p);
        }
    for (void* p : blocks)
        aligned_free(p);

    struct Case {
        std::string text;
        const char* delims;
        std::vector<std::string> want;
    };
    // Empty pieces are dropped, so "a,,b" gives two. A byte such as 0x81 takes the next byte with
    // it, even a comma, and at the end of the text it is kept alone.
    const Case cases[] = {
        {"a,,b", ",", {"a", "b"}},
        {",a,", ",", {"a"}},
        {"\x81,x,y", ",", {"\x81,x", "y"}},       // the GBK pair holding the delimiter byte stays whole
        {std::string("a\0b", 3), ",", {"a", "b"}}, // NUL splits too
        {"1 2;3", " ;", {"1", "2", "3"}},
        {"\x81", ",", {"\x81"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(str_split(c.text, out, c.delims), 0);
        EXPECT_EQ(out, c.want) << c.text;
    }
    std::vector<std::string> cut;
    // The last argument limits the input to its first 4 bytes, "ab,c", so the second piece is cut
    // to "c".
    str_split("ab,cd,ef", cut, ",", 4);
    EXPECT_EQ(cut, (std::vector<std::string>{"ab", "c"}));
}

TEST(ResHelpers, SnappyBlocks)
{
    std::string plain;
    for (int i = 0; i < 5000; ++i)
        plain += std::to_string(i * 7919 % 1000) + ",";
    std::string packed;
    snappy::Compress(plain.data(), plain.size(), &packed);
    std::string block(4, '\0');
    // The block starts with its own total length, little-endian, and the total counts these 4
    // bytes: 100 packed bytes would give 104.
    const uint32_t total = (uint32_t)packed.size() + 4;
    for (int i = 0; i < 4; ++i)
        block[i] = (char)(total >> (8 * i));
    block += packed;

    std::vector<char> out(plain.size());
    char* p = out.data();
    EXPECT_EQ(MySARN_ESR::snappy::UnzipLength(block.data(), block.size()), plain.size());
    ASSERT_EQ(MySARN_ESR::snappy::Unzip(block.data(), block.size(), &p, out.size()), plain.size());
    EXPECT_EQ(std::string(out.data(), out.size()), plain);
    // UnzipAlloc allocates the output itself, and the caller releases it with delete[].
    char* alloc = nullptr;
    EXPECT_EQ(MySARN_ESR::snappy::UnzipAlloc(block.data(), block.size(), &alloc), (int32_t)plain.size());
    EXPECT_EQ(std::string(alloc, plain.size()), plain);
    delete[] alloc;

    std::string damaged = block;
    damaged[4] = (char)0xff; // the length varint runs past its five bytes
    damaged[5] = (char)0xff;
    damaged[6] = (char)0xff;
    damaged[7] = (char)0xff;
    damaged[8] = (char)0xff;
    std::string below = block, beyond = block;
    // A stated length of 3 is less than the 4 bytes of the length field itself.
    below[0] = 3, below[1] = below[2] = below[3] = 0;
    LogCapture log(2);
    for (const std::string* b : {&damaged, &below, &beyond}) {
        // beyond keeps its bytes but is passed one byte short, so its stated length exceeds the
        // data given.
        const uint64_t len = b == &beyond ? b->size() - 1 : b->size();
        EXPECT_EQ(MySARN_ESR::snappy::Unzip(b->data(), len, &p, out.size()), 0u);
        EXPECT_EQ(MySARN_ESR::snappy::UnzipAlloc(b->data(), len, &alloc), 0);
        delete[] alloc;
    }
    // One byte too little room is refused before anything counts as unpacked; the RawUncompress
    // log line checked below carries the full plain size.
    EXPECT_EQ(MySARN_ESR::snappy::Unzip(block.data(), block.size(), &p, out.size() - 1), 0u) << "too small";
    const std::string text = log.text();
    EXPECT_NE(text.find("MySARN_ESR::snappy::Unzip function | SARN_ESR::snappy::GetUncompressedLength err ERROR: "
                        "ret = 0"),
              std::string::npos);
    EXPECT_NE(text.find("MySARN_ESR::snappy::Unzip function | SARN_ESR::snappy::RawUncompress err ERROR: ret = " +
                        std::to_string(plain.size())),
              std::string::npos);
}
