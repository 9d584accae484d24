#ifndef VTKIT_RTP_CSRTPCONTEXT_H
#define VTKIT_RTP_CSRTPCONTEXT_H

#include <cstddef>
#include <cstdint>

struct srtp_ctx_t_;

// The crypto suites a call may use, by their SDP names.
enum class SRTPSuite {
    AesCm128HmacSha1_80,  // "AES_CM_128_HMAC_SHA1_80", the default
    AesCm128HmacSha1_32,  // "AES_CM_128_HMAC_SHA1_32" (SRTCP keeps its 80-bit tag)
    AeadAes128Gcm,        // "AEAD_AES_128_GCM", where the cryptography library offers it
};

// One master key and its salt, decoded. The bytes are wiped when the object goes or is cleared,
// with a wipe the compiler may not leave out.
class CSRTPMasterKey {
public:
    static const size_t kMaxLength = 46;  // the longest key plus salt of any suite libsrtp knows

    CSRTPMasterKey() = default;
    ~CSRTPMasterKey() { Clear(); }
    CSRTPMasterKey(const CSRTPMasterKey& other);
    CSRTPMasterKey& operator=(const CSRTPMasterKey& other);

    void Clear();
    bool Empty() const { return _length == 0; }
    size_t Length() const { return _length; }
    const uint8_t* Bytes() const { return _bytes; }

    // Takes the key text of an SDP crypto attribute: "inline:" (which may be left out) and the
    // base64 of key and salt, optionally followed by "|" and a lifetime ("2^31" or a number).
    // A master key identifier ("|1:4") is refused, as packets carry none. False, with the key
    // cleared, for anything else or a length that does not fit the suite.
    bool Parse(SRTPSuite suite, const char* text);

private:
    uint8_t _bytes[kMaxLength] = {};
    size_t _length = 0;
};

// Overwrites the bytes in a way the optimiser keeps even when they are never read again.
void SRTPWipe(void* data, size_t length);

// Protects what a stream sends and checks what it receives (RTP and RTCP), over libsrtp: one
// session for each direction, each accepting any SSRC. Nothing is allocated per packet (libsrtp
// makes a stream once for each new SSRC).
//
// Threads: the Protect calls run on whichever thread holds the owner's send lock, the Unprotect
// calls on the one thread that receives; the two directions share no state.
class CSRTPContext {
public:
    // Room a protected packet must have beyond its clear length: libsrtp may write its longest
    // trailer (tag and key identifier), and SRTCP adds its index.
    static const int kMaxTrailer = 148;

    // Result of an Unprotect call.
    enum Result { kOk = 0, kAuthFailure = 1, kReplay = 2 };

    // A context that protects nothing and refuses everything: for a stream that must stay silent.
    CSRTPContext();
    ~CSRTPContext();
    CSRTPContext(const CSRTPContext&) = delete;
    CSRTPContext& operator=(const CSRTPContext&) = delete;

    // The suite of an SDP name; false for an unknown one or one the library lacks.
    static bool ParseSuite(const char* name, SRTPSuite* suite);
    static const char* SuiteName(SRTPSuite suite);
    // Bytes of key plus salt the suite takes.
    static size_t KeyLength(SRTPSuite suite);

    // Sets both directions up; 0, or -1 (the context is then as new) when a key does not fit the
    // suite or libsrtp refuses it. The caller may wipe the keys afterwards: libsrtp keeps only the
    // session keys it derived, and the context keeps no copy.
    int Init(SRTPSuite suite, const CSRTPMasterKey& sendKey, const CSRTPMasterKey& receiveKey);
    bool IsReady() const { return _send != nullptr; }

    // Protect in place: data holds *length clear bytes and has room for capacity bytes (at least
    // *length + kMaxTrailer). 0 with *length the protected length, or -1 (nothing to send).
    int ProtectRTP(uint8_t* data, int* length, int capacity);
    int ProtectRTCP(uint8_t* data, int* length, int capacity);

    // Check and decrypt in place: kOk with *length the clear length, otherwise the packet is to be
    // dropped (kReplay for a packet seen before or too old for the window, kAuthFailure for
    // everything else: a bad tag, another key, a packet too short).
    Result UnprotectRTP(uint8_t* data, int* length);
    Result UnprotectRTCP(uint8_t* data, int* length);

    // The rollover counter of the sending direction for an SSRC (0 before its first packet).
    uint32_t SendRolloverCounter(uint32_t ssrc) const;

private:
    void Release();

    srtp_ctx_t_* _send;
    srtp_ctx_t_* _receive;
};

#endif
