// The RFC 2217 client both ways: what a server sends, cut anywhere, gives no more frame bytes
// than came and a bounded answer; frame bytes escaped on the way out come back exact through the
// decoder, however the stream is cut.
#include "comm/Rfc2217.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::size_t cut = 1 + data[0] % 17;  // the first byte cuts the stream into pieces
    const std::uint8_t* in = data + 1;
    const std::size_t count = size - 1;

    // From a server: each answer is one command of three bytes for a command of three.
    rfc2217::Decoder decoder;
    rfc2217::Bytes frame, reply;
    for (std::size_t at = 0; at < count; at += cut) {
        const std::size_t n = at + cut <= count ? cut : count - at;
        decoder.Feed(in + at, int(n), frame, reply);
    }
    if (frame.size() > count) std::abort();
    if (reply.size() > count + 3 || reply.size() % 3 != 0) std::abort();
    const LineSettings asked;
    (void)decoder.Confirmed(asked);

    // To a server and back: escaped, then decoded, the frame bytes are what they were.
    rfc2217::Bytes escaped;
    rfc2217::Encode(in, int(count), escaped);
    rfc2217::Decoder back;
    rfc2217::Bytes again, none;
    for (std::size_t at = 0; at < escaped.size(); at += cut) {
        const std::size_t n = at + cut <= escaped.size() ? cut : escaped.size() - at;
        back.Feed(escaped.data() + at, int(n), again, none);
    }
    if (again != rfc2217::Bytes(in, in + count) || !none.empty()) std::abort();
    return 0;
}
