/* gzip streams driven through their states as callers drive them, with
   input chunks and output buffers of sizes taken from the input (empty
   ones too): arbitrary bytes decompress to what zlib's own inflate makes of
   them, fail where it fails and never repeat a state without progress;
   any bytes compress, in any chunking, to a stream that decompresses back
   to them. */
#include <zlib.h>

#include <string>
#include <vector>

#include "common/compress.h"
#include "fuzz_check.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kMaxOut = 1 << 20;

/* zlib alone: the output and the answer of a one-shot inflate. */
int reference_inflate(const Bytes& in, Bytes* out)
{
    z_stream z{};
    FUZZ_CHECK(inflateInit2(&z, 31) == Z_OK);
    out->assign(kMaxOut, 0);
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    const int r = inflate(&z, Z_FINISH);
    out->resize(z.total_out);
    inflateEnd(&z);
    return r;
}

struct Run {
    int32_t rc = 0;
    int32_t state = 0;
    Bytes out;
};

/* A caller that feeds chunks while the stream asks for input (state 1, 3
   or 4), gives a new buffer otherwise, and with finish gives all that is
   left at once. Every step that gives no new input must make progress. */
Run gunzip(const Bytes& in, FuzzedDataProvider& sizes, int32_t first, bool finish)
{
    cpr_z_stream stream{};
    FUZZ_CHECK(gzip_compress_init(&stream, 0) == 0);
    Run run;
    run.state = first;
    size_t pos = 0;      /* the first byte the stream has not consumed */
    size_t given_end = 0; /* the end of the last input given */
    Bytes out;
    size_t out_used = 0;
    for (int steps = 0; run.rc == 0 && run.state != GZIP_ST_END; ++steps) {
        FUZZ_CHECK(steps < 4 * static_cast<int>(in.size() + run.out.size()) + 64);
        const int32_t st = run.state;
        const bool gives_in = st == GZIP_ST_NEW_IO || st == GZIP_ST_BOTH || st == GZIP_ST_MORE_IN ||
                              st == GZIP_ST_FINISH;
        if (st == GZIP_ST_NEW_IO && pos == in.size() && steps > 0)
            break; /* nothing more to give in the state that asks for it */
        if (finish && st == GZIP_ST_FINISH && steps > 0)
            break; /* finished: the stream ended in this step */
        uint32_t left = 0;
        if (gives_in) {
            /* Empty only once the input is used up: that is how a caller
               says that no more comes. */
            const size_t rest = in.size() - pos;
            left = static_cast<uint32_t>(
                finish ? rest : std::min(rest, sizes.ConsumeIntegralInRange<size_t>(1, 300)));
            given_end = pos + left;
        }
        const uint32_t given = gives_in ? left : 0;
        const size_t before = pos;
        /* State 4 continues the last output buffer: it stays alive. */
        if (st != GZIP_ST_MORE_IN) {
            out.assign(sizes.ConsumeIntegralInRange<uint32_t>(1, 600), 0);
            out_used = 0;
        }
        uint32_t produced = 0;
        run.rc = gzip_uncompress(&stream, in.data() + before, &left, out.data(),
                                 static_cast<uint32_t>(out.size()), &produced, &run.state, finish ? 1 : 0);
        /* The input left is counted from the end of what was given last. */
        FUZZ_CHECK(out_used + produced <= out.size() && left <= given_end - before);
        pos = given_end - left;
        run.out.insert(run.out.end(), out.begin() + static_cast<std::ptrdiff_t>(out_used),
                       out.begin() + static_cast<std::ptrdiff_t>(out_used + produced));
        out_used += produced;
        if (run.out.size() > kMaxOut)
            break;
        /* A step that was given nothing new and did nothing must leave the
           state it repeats. */
        if (run.rc == 0 && given == 0 && pos == before && produced == 0 && run.state == st &&
            st != GZIP_ST_NEW_IO)
            FUZZ_CHECK(!"a state repeats without progress");
    }
    int32_t error = 0;
    gzip_compress_deinit(&stream, 0, &error);
    return run;
}

void check_decompression(const Bytes& in, FuzzedDataProvider& sizes)
{
    Bytes want;
    const int r = reference_inflate(in, &want);
    const bool finish = sizes.ConsumeBool();
    const int32_t first = finish ? GZIP_ST_FINISH : sizes.ConsumeBool() ? GZIP_ST_NEW_IO : GZIP_ST_BOTH;
    const Run run = gunzip(in, sizes, first, finish);
    if (run.out.size() > kMaxOut || want.size() >= kMaxOut)
        return;
    /* Whatever came out so far is what zlib makes of the bytes. */
    FUZZ_CHECK(run.out.size() <= want.size());
    FUZZ_CHECK(std::equal(run.out.begin(), run.out.end(), want.begin()));
    if (r == Z_STREAM_END) {
        FUZZ_CHECK(run.rc == 0);
        FUZZ_CHECK(run.state == GZIP_ST_END || (finish && run.state == GZIP_ST_FINISH));
        FUZZ_CHECK(run.out == want);
    } else if (r == Z_DATA_ERROR) {
        FUZZ_CHECK(run.rc == CPR_ERR_GZIP_DATA);
    } else {
        /* Cut short: an error, unless the caller stopped in state 1. */
        FUZZ_CHECK(run.rc == CPR_ERR_GZIP_DATA || (run.rc == 0 && run.state == GZIP_ST_NEW_IO));
    }
}

/* Compression in chunks: state 2 until the chunk is used, then finishing
   until it completes. */
Bytes gzip(const Bytes& in, FuzzedDataProvider& sizes)
{
    cpr_z_stream stream{};
    FUZZ_CHECK(gzip_compress_init(&stream, sizes.ConsumeIntegralInRange(1, 9)) == 0);
    Bytes result;
    size_t pos = 0;
    int steps = 0;
    const int bound = 8 * static_cast<int>(in.size()) + 4096;
    while (pos < in.size() || sizes.ConsumeBool()) {
        /* Empty chunks too, but the input is used up in the end. */
        const size_t chunk = sizes.ConsumeBool()
                                 ? 0
                                 : std::min<size_t>(sizes.ConsumeIntegralInRange<size_t>(1, 400),
                                                    in.size() - pos);
        uint32_t left = static_cast<uint32_t>(chunk);
        int32_t state = GZIP_ST_NEW_IO;
        do {
            FUZZ_CHECK(++steps < bound);
            Bytes out(sizes.ConsumeIntegralInRange<uint32_t>(1, 300));
            uint32_t produced = 0;
            FUZZ_CHECK(gzip_compress(&stream, in.data() + pos, &left, out.data(),
                                     static_cast<uint32_t>(out.size()), &produced, &state, 0) == 0);
            result.insert(result.end(), out.begin(), out.begin() + produced);
            FUZZ_CHECK(state == (left > 0 ? GZIP_ST_MORE_OUT : GZIP_ST_NEW_IO));
        } while (state == GZIP_ST_MORE_OUT);
        pos += chunk;
        if (pos == in.size() && steps > 2 * bound / 3)
            break;
    }
    int32_t state = GZIP_ST_FINISH;
    do {
        FUZZ_CHECK(++steps < bound);
        Bytes out(sizes.ConsumeIntegralInRange<uint32_t>(1, 300));
        uint32_t none = 0, produced = 0;
        FUZZ_CHECK(gzip_compress(&stream, nullptr, &none, out.data(), static_cast<uint32_t>(out.size()),
                                 &produced, &state, 1) == 0);
        result.insert(result.end(), out.begin(), out.begin() + produced);
    } while (state == GZIP_ST_FINISH_MORE);
    FUZZ_CHECK(state == GZIP_ST_FINISH);
    int32_t error = 0;
    gzip_compress_deinit(&stream, 1, &error);
    FUZZ_CHECK(error == 0);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cpr_dll_init(CPR_LOAD_ZLIB);
    FUZZ_CHECK(cpr_zlib_pkg_func_loaded() == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool round_trip = in.ConsumeBool();
    const Bytes bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, size));
    if (round_trip) {
        const Bytes packed = gzip(bytes, in);
        Bytes unpacked;
        FUZZ_CHECK(reference_inflate(packed, &unpacked) == Z_STREAM_END);
        FUZZ_CHECK(unpacked == bytes);
        const Run run = gunzip(packed, in, GZIP_ST_NEW_IO, false);
        FUZZ_CHECK(run.rc == 0 && run.state == GZIP_ST_END);
        FUZZ_CHECK(run.out == bytes);
    } else {
        check_decompression(bytes, in);
    }
    return 0;
}
