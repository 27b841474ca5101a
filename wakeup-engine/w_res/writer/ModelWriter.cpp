/*
 * Assembles model files from the inside out: entries become a table, the table or a pair of
 * sections becomes a body, and the body gets a section head and an outer head to form an image.
 * write_model compresses that image behind a length prefix, while write_confidence embeds it
 * uncompressed next to a keyword net. Heads start as zeros and are filled at fixed offsets, so
 * unset fields read as 0. Ciphering precedes the MD5, which covers the bytes as stored.
 */
#include "MlpResHeader.h"
#include "ModelFile.h"
#include "ResLoader.h"
#include "ResWriter.h"
#include "res_text.h"
#include "wkx_subst_tables.h"

#include <algorithm>
#include <cstring>
#include <snappy.h>

namespace WKX {

namespace {
void put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = (char)(v >> (8 * i));
}
// Cuts the text to width - 1 bytes, so in a zeroed head a terminating NUL remains: a 32-byte field
// holds at most 31 characters.
void put_text(std::string& s, size_t at, const std::string& t, size_t width)
{
    std::memcpy(&s[at], t.data(), std::min(t.size(), width - 1));
}
} // namespace

namespace {
std::string table_of(const MlpHeadLayout& l, const std::string& tableType, const std::vector<ModelEntry>& entries,
                     const std::vector<std::pair<std::string, std::string>>& params)
{
    std::string head(l.size, '\0'), data;
    put_text(head, kMlpTypeAt, tableType, 32);
    // Entries beyond the layout's capacity are dropped together with their data.
    const size_t n = std::min<size_t>(entries.size(), (size_t)l.maxEntries);
    put32(head, kMlpCountAt, (uint32_t)n);
    for (size_t i = 0; i < n; ++i) {
        const ModelEntry& e = entries[i];
        put32(head, l.innerAt + 4 * i, (uint32_t)e.cols);
        put32(head, l.outerAt + 4 * i, (uint32_t)e.rows);
        put_text(head, l.namesAt + 64 * i, e.name, 64);
        put_text(head, l.typesAt + 8 * i, e.type, 8);
        if (l.pairLoAt) {
            put32(head, l.pairLoAt + 4 * i, e.qlo);
            put32(head, l.pairHiAt + 4 * i, e.qhi);
        }
        // The data follow one another in entry order and no offset is recorded, so a reader has to
        // work out positions from the earlier entries.
        data += e.data;
    }
    // A head that ends before the parameter values has no room for parameters, and writing them
    // would run outside the string.
    if (l.size < kMlpParamValuesAt)
        return head + data;
    put32(head, kMlpParamCountAt, (uint32_t)std::min<size_t>(params.size(), 32));
    for (size_t k = 0; k < params.size() && k < 32; ++k) {
        put_text(head, kMlpParamNamesAt + 16 * k, params[k].first, 16);
        put_text(head, kMlpParamValuesAt + 16 * k, params[k].second, 16);
    }
    return head + data;
}

std::string section(const char* name, const std::string& body)
{
    std::string head(kSectionHeadSize, '\0');
    head[kSectionHeadLenAt] = (char)kSectionHeadSize;
    put_text(head, kSectionNameAt, name, 32);
    for (int i = 0; i < 8; ++i)
        head[kSectionBodyLenAt + i] = (char)((uint64_t)body.size() >> (8 * i));
    return head + body;
}
} // namespace

std::string write_mlp_table(const std::string& tableType, const std::vector<ModelEntry>& entries,
                            const std::vector<std::pair<std::string, std::string>>& params)
{
    return table_of(MlpResHeaderV3::layout, tableType, entries, params);
}

std::string write_cnn_table(const std::string& tableType, const std::vector<ModelEntry>& entries)
{
    return table_of(MlpResHeaderCnn::layout, tableType, entries, {});
}

std::string write_enn_body(const std::string& cnnTable, const std::string& config)
{
    return section("ENN_PARAM", cnnTable) + section("ENN_MODEL", config);
}

std::string write_model_image(const std::string& modelType, const std::string& body, bool encrypt, int format,
                              const uint8_t* readTable)
{
    const bool fixedPlace = modelType == "MLP_AGE" || modelType == "MLP_GEND";
    // For these two types the section head is stretched with zeros until the body starts at
    // kAgeGenderBodyAt in the image.
    const size_t H = fixedPlace ? kAgeGenderBodyAt - kModelHeadSize : kSectionHeadSize;
    std::string section(H, '\0');
    // The stretched head can need two bytes for its size: 300 would be stored as 0x2C, 0x01.
    section[kSectionHeadLenAt] = (char)(H & 0xff);
    section[kSectionHeadLenAt + 1] = (char)(H >> 8);
    // Encryption forces format 3 and the format argument is then ignored.
    const uint16_t f = encrypt ? 3 : (uint16_t)format;
    section[kSectionFormatAt] = (char)(f & 0xff);
    section[kSectionFormatAt + 1] = (char)(f >> 8);
    for (int i = 0; i < 8; ++i)
        section[kSectionBodyLenAt + i] = (char)((uint64_t)body.size() >> (8 * i));
    if (modelType == "MLP_ENN")
        section[kSectionCountAt] = 2;
    std::string stored = body;
    if (encrypt) {
        std::memcpy(&section[kSectionCipherAt], "ENCRYPT", 8);
        uint8_t inverse[256];
        // The inverse is built from the table the reader will apply, so that reading restores the
        // body; write_confidence passes the loading table here.
        wkx_invert_table(readTable ? readTable : kWkxModelTable, inverse);
        substitute(inverse, body.data(), body.size(), &stored[0]);
    }
    std::string head(kModelHeadSize, '\0');
    std::memcpy(&head[0], "sarnova", 8);
    put_text(head, kModelTypeAt, modelType, 10);
    const std::string rest = section + stored;
    // Covers the section head and the stored body, so both must be complete by now. The 33 bytes
    // include the terminating NUL.
    std::memcpy(&head[kModelMd5At], md5_hex(rest.data(), rest.size()).c_str(), 33);
    return head + rest;
}

std::string write_confidence(const std::string& keywordLines, const std::string& table, bool encrypt,
                             bool encryptModel, const char* modelName)
{
    const std::string inner = section("KEYWORD", write_keyword(keywordLines)) +
                              section(modelName, write_model_image("DNN", table, encryptModel, 1, kWkxLoadTable));
    std::string stored = inner;
    // The keyword net has already been through this table once, so its bytes are substituted twice
    // and a reader must undo the outer layer first.
    if (encrypt)
        substitute(kWkxSaveTable, inner.data(), inner.size(), &stored[0]);
    std::string outer = section("WKX_KEYWORD_WITH_DECCONFIDENCE", stored);
    // Marked after the section is built, because the outer head itself stays in plain form.
    if (encrypt)
        std::memcpy(&outer[kSectionCipherAt], "ENCRYPT", 8);
    return outer;
}

std::string write_model(const std::string& modelType, const std::string& body, bool encrypt, int format)
{
    const std::string image = write_model_image(modelType, body, encrypt, format);
    std::string packed;
    snappy::Compress(image.data(), image.size(), &packed);
    std::string block(4, '\0');
    // The prefix counts its own 4 bytes: 100 packed bytes give 104.
    put32(block, 0, (uint32_t)(packed.size() + 4));
    return block + packed;
}

} // namespace WKX
