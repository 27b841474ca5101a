// MD5 (RFC 1321). The caller initialises, updates and finishes the state;
// the hexadecimal form is two lower-case digits per digest byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
public:
    MD5() { init(); }
    void init();
    void update(const void* bytes, size_t length);
    void finalize();
    const uint8_t* digest() const { return digest_; }
    std::string hexdigest() const;

    // One 64-byte block of the compression.
    void transform(const uint8_t block[64]);

    // Two whole messages digested and finished side by side: their blocks go
    // through the rounds together, so the two dependency chains overlap and
    // both digests cost little more than one.
    // portable: the scalar rounds even where the processor has the lanes.
    static void digest_pair(const void* a, size_t na, MD5& ma, const void* b, size_t nb, MD5& mb,
                            bool portable = false);

private:
    bool finalized_ = false;
    uint8_t buffer_[64];
    uint32_t count_[2];
    uint32_t state_[4];
    uint8_t digest_[16];
};
