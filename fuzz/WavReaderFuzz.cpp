// A WAV file given to the command-line program with --wav-in. Any bytes must give either samples
// that are a stretch of the file itself, or a refusal with a reason.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "vtkit-call/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader opens a path: the input is an in-memory file reached through /proc.
    static const int fd = memfd_create("wav-input", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));

    std::vector<std::int16_t> samples;
    std::string error;
    const bool read = vtkitcall::ReadWavFile(path, samples, error);
    if (!read) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(error.find(path) != std::string::npos);
        return 0;
    }
    FUZZ_CHECK(error.empty());
    // Samples are little-endian 16-bit values taken from the data chunk's body, which lies behind
    // the 12-byte RIFF head and an 8-byte chunk head.
    const size_t bytes = samples.size() * 2;
    FUZZ_CHECK(bytes + 20 <= size);
    std::vector<uint8_t> body(bytes);
    for (size_t i = 0; i < samples.size(); ++i) {
        body[2 * i] = static_cast<uint8_t>(samples[i]);
        body[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    FUZZ_CHECK(bytes == 0 || memmem(data + 20, size - 20, body.data(), bytes) != nullptr);
    return 0;
}
