/*
 * Turns SDP key text into master keys and uses them to encrypt and check RTP and RTCP packets
 * through libsrtp. Parse looks the suite up in kSuites, decodes the base64 and accepts it only at
 * that suite's length. Init then builds one session for sending and one for receiving, and the
 * Protect and Unprotect calls work on those until Release frees them. SuiteAvailable stands before
 * session creation because it also runs the library's one-time setup.
 */
#include "RTP/CSRTPContext.h"

#include <cstring>
#include <mutex>

#include <srtp2/srtp.h>

// libsrtp's trailer limit covers the tag and key identifier, 16 + 128 = 144 bytes; the other 4 are
// the SRTCP index word, which gives 148.
static_assert(CSRTPContext::kMaxTrailer >= SRTP_MAX_TRAILER_LEN + 4, "room for libsrtp's longest trailer");

void SRTPWipe(void* data, size_t length)
{
    // Writes through a volatile pointer count as observable, so they may not be dropped as dead
    // stores.
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = 0;
    }
}

namespace {

struct SuiteEntry {
    SRTPSuite suite;
    const char* name;
    // Key and salt together: 16 + 14 = 30 bytes for the AES_CM suites, 16 + 12 = 28 for GCM.
    size_t keyLength;
};

// A new suite needs a row here and a case in SetPolicies; without the case its policy would stay
// zeroed.
const SuiteEntry kSuites[] = {
    {SRTPSuite::AesCm128HmacSha1_80, "AES_CM_128_HMAC_SHA1_80", SRTP_AES_ICM_128_KEY_LEN_WSALT},
    {SRTPSuite::AesCm128HmacSha1_32, "AES_CM_128_HMAC_SHA1_32", SRTP_AES_ICM_128_KEY_LEN_WSALT},
    {SRTPSuite::AeadAes128Gcm, "AEAD_AES_128_GCM", SRTP_AES_GCM_128_KEY_LEN_WSALT},
};

const SuiteEntry* FindSuite(SRTPSuite suite)
{
    for (const SuiteEntry& entry : kSuites) {
        if (entry.suite == suite) {
            return &entry;
        }
    }
    return nullptr;
}

// libsrtp's crypto kernel is set up once per process; srtp_init is not safe to run twice at once.
bool LibraryReady()
{
    static std::once_flag once;
    static bool ready = false;
    // The outcome is kept, so a failed setup is not retried and each later call returns false.
    std::call_once(once, [] { ready = srtp_init() == srtp_err_status_ok; });
    return ready;
}

void SetPolicies(SRTPSuite suite, srtp_policy_t* policy)
{
    switch (suite) {
    case SRTPSuite::AesCm128HmacSha1_80:
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy->rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy->rtcp);
        break;
    case SRTPSuite::AesCm128HmacSha1_32:
        // The short tag is for RTP only; SRTCP keeps the 80-bit tag with this suite.
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy->rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy->rtcp);
        break;
    case SRTPSuite::AeadAes128Gcm:
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy->rtp);
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy->rtcp);
        break;
    }
}

// A libsrtp session for one direction, or null.
srtp_t CreateSession(SRTPSuite suite, const CSRTPMasterKey& key, srtp_ssrc_type_t direction)
{
    srtp_policy_t policy;
    // Zeroing matters beyond the fields set below: srtp_create follows policy.next as a list, and
    // a null there ends it.
    memset(&policy, 0, sizeof(policy));
    SetPolicies(suite, &policy);
    policy.ssrc.type = direction;
    // libsrtp reads the key during srtp_create only; it keeps the keys it derives from it.
    policy.key = const_cast<uint8_t*>(key.Bytes());
    // With 1000 as the highest packet index received, 900 is still accepted once, while 800 lies
    // outside the window and is reported as kReplay.
    policy.window_size = 128;
    // Protecting the same sequence number twice for one SSRC fails, so a retransmission has to
    // reuse the bytes already protected.
    policy.allow_repeat_tx = 0;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok) {
        return nullptr;
    }
    return session;
}

bool SuiteAvailable(SRTPSuite suite)
{
    if (!LibraryReady()) {
        return false;
    }
    if (suite != SRTPSuite::AeadAes128Gcm) {
        return true;
    }
    // GCM exists only when libsrtp was built over a cryptography library that has it.
    static std::once_flag once;
    static bool available = false;
    // SetPolicies merely fills in a structure, so only creating a session shows whether the cipher
    // is there. The answer is cached for the process.
    std::call_once(once, [] {
        CSRTPMasterKey probe;
        probe.Parse(SRTPSuite::AeadAes128Gcm, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==");
        srtp_t session = CreateSession(SRTPSuite::AeadAes128Gcm, probe, ssrc_any_outbound);
        available = session != nullptr;
        if (session != nullptr) {
            srtp_dealloc(session);
        }
    });
    return available;
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Strict base64 with padding: whole groups of four, "=" only at the end, no bits left over.
// Returns the decoded length, or -1.
int DecodeBase64(const char* text, size_t length, uint8_t* out, size_t capacity)
{
    if (length == 0 || length % 4 != 0) {
        return -1;
    }
    size_t padding = 0;
    // Stops at two, so in "A===" the first "=" is left among the characters to decode and
    // Base64Value refuses it.
    while (padding < 2 && text[length - 1 - padding] == '=') {
        ++padding;
    }
    // 40 characters without padding give 30 bytes, and 40 with "==" give 28. Checking this against
    // capacity first keeps the loop from writing past out.
    const size_t decoded = length / 4 * 3 - padding;
    if (decoded > capacity) {
        return -1;
    }
    uint32_t bits = 0;
    int held = 0;
    size_t written = 0;
    for (size_t i = 0; i < length - padding; ++i) {
        const int value = Base64Value(text[i]);
        if (value < 0) {
            return -1;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            // For "TW", 19 and 22 make 12 bits; shifting out the lower 4 leaves 77, and those 4
            // wait for the next character. The cast drops bits already written.
            out[written++] = static_cast<uint8_t>(bits >> held);
        }
    }
    // "QQ==" decodes to one byte with four zero bits over; "QR==" would give the same byte but
    // leaves 0001, so it is refused.
    const bool spareBitsClear = (bits & ((1u << held) - 1)) == 0;
    SRTPWipe(&bits, sizeof(bits));
    return spareBitsClear && written == decoded ? static_cast<int>(written) : -1;
}

// "2^N" with N of 1 to 48, or a positive decimal number.
bool ValidLifetime(const char* text, size_t length)
{
    size_t start = 0;
    if (length > 2 && text[0] == '2' && text[1] == '^') {
        start = 2;
    }
    // Refuses empty text, and the limit of 15 digits keeps value far from overflowing 64 bits.
    if (length == start || length - start > 15) {
        return false;
    }
    uint64_t value = 0;
    for (size_t i = start; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return start == 0 ? value > 0 : value >= 1 && value <= 48;
}

} // namespace

CSRTPMasterKey::CSRTPMasterKey(const CSRTPMasterKey& other) : _length(other._length)
{
    memcpy(_bytes, other._bytes, sizeof(_bytes));
}

CSRTPMasterKey& CSRTPMasterKey::operator=(const CSRTPMasterKey& other)
{
    // Skips self-assignment, where memcpy would get overlapping ranges. Copying the whole array
    // also leaves no tail of a longer previous key.
    if (this != &other) {
        memcpy(_bytes, other._bytes, sizeof(_bytes));
        _length = other._length;
    }
    return *this;
}

void CSRTPMasterKey::Clear()
{
    SRTPWipe(_bytes, sizeof(_bytes));
    _length = 0;
}

bool CSRTPMasterKey::Parse(SRTPSuite suite, const char* text)
{
    // Clearing first means that a refused text never leaves the previous key usable.
    Clear();
    const SuiteEntry* entry = FindSuite(suite);
    if (entry == nullptr || text == nullptr) {
        return false;
    }
    static const char kInline[] = "inline:";
    if (strncmp(text, kInline, sizeof(kInline) - 1) == 0) {
        text += sizeof(kInline) - 1;
    }
    const char* bar = strchr(text, '|');
    const size_t keyLength = bar != nullptr ? static_cast<size_t>(bar - text) : strlen(text);
    if (bar != nullptr) {
        const char* lifetime = bar + 1;
        // A second "|", or a ":" of a key identifier, names something these packets never carry.
        if (strchr(lifetime, '|') != nullptr || !ValidLifetime(lifetime, strlen(lifetime))) {
            return false;
        }
    }
    const int decoded = DecodeBase64(text, keyLength, _bytes, sizeof(_bytes));
    // A well-formed 30-byte key is refused for GCM, which takes 28. DecodeBase64 may have written
    // some bytes before failing, hence the Clear.
    if (decoded < 0 || static_cast<size_t>(decoded) != entry->keyLength) {
        Clear();
        return false;
    }
    _length = static_cast<size_t>(decoded);
    return true;
}

CSRTPContext::CSRTPContext() : _send(nullptr), _receive(nullptr)
{
}

CSRTPContext::~CSRTPContext()
{
    Release();
}

// Nulling both pointers lets Init and the destructor call this in any state.
void CSRTPContext::Release()
{
    // srtp_dealloc overwrites the session keys before it frees them.
    if (_send != nullptr) {
        srtp_dealloc(_send);
        _send = nullptr;
    }
    if (_receive != nullptr) {
        srtp_dealloc(_receive);
        _receive = nullptr;
    }
}

bool CSRTPContext::ParseSuite(const char* name, SRTPSuite* suite)
{
    if (name == nullptr) {
        return false;
    }
    for (const SuiteEntry& entry : kSuites) {
        // A known name whose suite the library lacks ends in false as well, with *suite untouched.
        if (strcmp(name, entry.name) == 0 && SuiteAvailable(entry.suite)) {
            *suite = entry.suite;
            return true;
        }
    }
    return false;
}

const char* CSRTPContext::SuiteName(SRTPSuite suite)
{
    const SuiteEntry* entry = FindSuite(suite);
    return entry != nullptr ? entry->name : "";
}

size_t CSRTPContext::KeyLength(SRTPSuite suite)
{
    const SuiteEntry* entry = FindSuite(suite);
    return entry != nullptr ? entry->keyLength : 0;
}

int CSRTPContext::Init(SRTPSuite suite, const CSRTPMasterKey& sendKey, const CSRTPMasterKey& receiveKey)
{
    // Frees the sessions in use, so Init must not overlap a Protect or Unprotect call. Rollover
    // counters and replay windows start afresh.
    Release();
    const size_t length = KeyLength(suite);
    // The test for 0 stops an unknown suite, whose length would otherwise match two empty keys.
    if (!SuiteAvailable(suite) || length == 0 || sendKey.Length() != length || receiveKey.Length() != length) {
        return -1;
    }
    _send = CreateSession(suite, sendKey, ssrc_any_outbound);
    _receive = CreateSession(suite, receiveKey, ssrc_any_inbound);
    // One direction alone is never kept, which is why IsReady can look at _send only.
    if (_send == nullptr || _receive == nullptr) {
        Release();
        return -1;
    }
    return 0;
}

int CSRTPContext::ProtectRTP(uint8_t* data, int* length, int capacity)
{
    // 12 bytes is the fixed RTP header. srtp_protect is not told the capacity, so the room is
    // checked here: a 172-byte packet needs a buffer of 320, though an 80-bit tag lengthens it
    // only to 182.
    if (_send == nullptr || *length < 12 || capacity - *length < kMaxTrailer) {
        return -1;
    }
    return srtp_protect(_send, data, length) == srtp_err_status_ok ? 0 : -1;
}

int CSRTPContext::ProtectRTCP(uint8_t* data, int* length, int capacity)
{
    // 8 bytes cover the RTCP header and the sender's SSRC. With an 80-bit tag, 100 bytes become
    // 114: 4 for the index and 10 for the tag.
    if (_send == nullptr || *length < 8 || capacity - *length < kMaxTrailer) {
        return -1;
    }
    return srtp_protect_rtcp(_send, data, length) == srtp_err_status_ok ? 0 : -1;
}

namespace {

CSRTPContext::Result ResultOf(srtp_err_status_t status)
{
    switch (status) {
    case srtp_err_status_ok:
        return CSRTPContext::kOk;
    case srtp_err_status_replay_fail:
    case srtp_err_status_replay_old:
        return CSRTPContext::kReplay;
    default:
        return CSRTPContext::kAuthFailure;
    }
}

} // namespace

CSRTPContext::Result CSRTPContext::UnprotectRTP(uint8_t* data, int* length)
{
    if (_receive == nullptr || *length < 12) {
        return kAuthFailure;
    }
    return ResultOf(srtp_unprotect(_receive, data, length));
}

CSRTPContext::Result CSRTPContext::UnprotectRTCP(uint8_t* data, int* length)
{
    if (_receive == nullptr || *length < 8) {
        return kAuthFailure;
    }
    return ResultOf(srtp_unprotect_rtcp(_receive, data, length));
}

uint32_t CSRTPContext::SendRolloverCounter(uint32_t ssrc) const
{
    // The counter goes up each time the 16-bit sequence number wraps. An SSRC without a stream
    // makes the lookup fail and also yields 0.
    uint32_t roc = 0;
    if (_send == nullptr || srtp_get_stream_roc(_send, ssrc, &roc) != srtp_err_status_ok) {
        return 0;
    }
    return roc;
}
