/* Independent references and printers for tests of character text. The
   iconv converters stay open per thread, keyed by their pair of names:
   the table tests ask for millions of single characters. */
#include "text_ref.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <utility>

namespace ziz_test {

namespace {

// The value iconv_open answers on failure; the cache also stores it for a pair that could not be
// opened.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

/* Open converters by (to, from), closed when the thread ends. */
struct IconvCache {
    std::map<std::pair<std::string, std::string>, iconv_t> handles;
    IconvCache() = default;
    IconvCache(const IconvCache&) = delete;
    IconvCache& operator=(const IconvCache&) = delete;
    ~IconvCache()
    {
        for (auto& [names, h] : handles) {
            // Pairs that failed to open stay in the map with no descriptor behind them, so there
            // is nothing to close.
            if (h != kNoConverter) {
                iconv_close(h);
            }
        }
    }
};

iconv_t converter(const char* to, const char* from)
{
    // A descriptor carries conversion state between calls, so each thread keeps its own set
    // instead of sharing one.
    static thread_local IconvCache cache;
    // The placeholder goes in first and stays if the open fails, so a missing pair is reported
    // once per thread and later calls just get kNoConverter.
    auto [it, added] = cache.handles.try_emplace({to, from}, kNoConverter);
    if (added) {
        it->second = iconv_open(to, from);
        if (it->second == kNoConverter) {
            ADD_FAILURE() << "iconv lacks " << from << " -> " << to;
        }
    }
    return it->second;
}

}  // namespace

bool iconv_convert(const char* to, const char* from, const std::string& in, std::string* out)
{
    iconv_t h = converter(to, from);
    if (h == kNoConverter) {
        return false;
    }
    // Returns the cached descriptor to its initial state, since an earlier conversion may have
    // stopped in the middle of its input.
    iconv(h, nullptr, nullptr, nullptr, nullptr);
    // Only a first guess, as the loop grows it: 3 input bytes start with 28 bytes of room, and
    // empty input still gets 16.
    std::string buf(in.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    size_t done = 0;
    bool flushing = false;
    for (;;) {
        // Worked out anew each round, because the resize below may move the buffer; ip and il keep
        // their place in the input.
        char* op = buf.data() + done;
        size_t ol = buf.size() - done;
        /* The last call, with no input, writes what the converter held back. */
        const size_t r = flushing ? iconv(h, nullptr, nullptr, &op, &ol)
                                  : iconv(h, &ip, &il, &op, &ol);
        // Saved at once, before another library call can change errno.
        const int err = errno;
        done = static_cast<size_t>(op - buf.data());
        if (r != static_cast<size_t>(-1)) {
            if (flushing) {
                break;
            }
            flushing = true;
            continue;
        }
        // Only a full buffer is worth another round; invalid or incomplete input fails here and
        // leaves *out untouched.
        if (err != E2BIG) {
            return false;
        }
        buf.resize(buf.size() * 2);
    }
    buf.resize(done);
    *out = std::move(buf);
    return true;
}

std::optional<std::string> iconv_text(const char* to, const char* from, const std::string& in)
{
    std::string out;
    if (!iconv_convert(to, from, in, &out)) {
        return std::nullopt;
    }
    return out;
}

// The value is not range-checked, so surrogates are encoded like their neighbours. For example,
// 0x20AC takes the three-byte branch and gives E2 82 AC.
std::string utf8_encode(uint32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
        s += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
        s += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    return s;
}

std::string bytes_of(uint32_t packed)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Tests all the bits that remain, not just this byte, so leading zero bytes are skipped
        // but later ones kept: 0x8100 gives 81 00, and 0 gives an empty string.
        if (packed >> shift != 0) {
            s.push_back(static_cast<char>((packed >> shift) & 0xFF));
        }
    }
    return s;
}

std::string hex(std::string_view bytes, std::string_view separator)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string h;
    // Unsigned, so that a byte from 0x80 up cannot become a negative index into kDigits.
    for (unsigned char c : bytes) {
        if (!h.empty()) {
            h += separator;
        }
        h += kDigits[c >> 4];
        h += kDigits[c & 15];
    }
    return h;
}

std::string hex(const std::vector<uint8_t>& bytes, std::string_view separator)
{
    return hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
               separator);
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines inside the text are kept: "a\n\nb\n"
    // gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace ziz_test
