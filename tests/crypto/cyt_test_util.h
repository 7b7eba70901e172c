/* What the encryption tests share: the service started for the test's
   life, one path forced for a scope, hexadecimal text, the openssl
   command line as the reference cipher and Python as a reference. */
#ifndef ZIZ_TESTS_CRYPTO_CYT_TEST_UTIL_H
#define ZIZ_TESTS_CRYPTO_CYT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "command.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "temp_dir.h"

namespace ziz_test {

using Bytes = std::vector<uint8_t>;

inline Bytes from_hex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string to_hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string to_hex(const Bytes& b)
{
    return to_hex(b.data(), b.size());
}

/* n bytes that differ from position to position. */
inline Bytes pattern(size_t n, uint8_t seed = 3)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(i * 7 + seed);
    return out;
}

inline bool same_key_set(const cyt_key_set& a, const cyt_key_set& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/* Holds a start of the service; the library's own start-up may hold
   another, so the count only says the service runs. */
class CytService {
public:
    CytService() : started_(cyt_sys_init(nullptr) == 0), saved_(cyt_get_enc_type()) {}
    ~CytService()
    {
        cyt_set_enc_type(saved_);
        if (started_)
            cyt_sys_destroy(nullptr);
    }
    CytService(const CytService&) = delete;
    CytService& operator=(const CytService&) = delete;
    bool started() const { return started_; }
    /* Whether the bound libcrypto offers the generic interface. */
    int32_t bound_type() const { return saved_; }

private:
    bool started_;
    int32_t saved_;
};

class ForcedPath {
public:
    explicit ForcedPath(int32_t type) : saved_(cyt_get_enc_type()) { cyt_set_enc_type(type); }
    ~ForcedPath() { cyt_set_enc_type(saved_); }
    ForcedPath(const ForcedPath&) = delete;
    ForcedPath& operator=(const ForcedPath&) = delete;

private:
    int32_t saved_;
};

/* Console output switched on for a scope, with standard output or standard
   error captured. */
class PrintedConsole {
public:
    enum Stream { kOut, kErr };
    explicit PrintedConsole(Stream stream) : stream_(stream), saved_(enable_aq_print)
    {
        enable_aq_print = 1;
        if (stream_ == kOut)
            testing::internal::CaptureStdout();
        else
            testing::internal::CaptureStderr();
    }
    ~PrintedConsole()
    {
        if (!taken_)
            take();
        enable_aq_print = saved_;
    }
    PrintedConsole(const PrintedConsole&) = delete;
    PrintedConsole& operator=(const PrintedConsole&) = delete;
    std::string take()
    {
        taken_ = true;
        return stream_ == kOut ? testing::internal::GetCapturedStdout()
                               : testing::internal::GetCapturedStderr();
    }

private:
    Stream stream_;
    int32_t saved_;
    bool taken_ = false;
};

/* The lines that a Python script prints for an input file of lines: the
   way the tests ask Python for reference values. */
inline std::vector<std::string> python_lines(const std::string& script, const std::string& input)
{
    TempDir dir;
    const std::string in = dir.write("in.txt", input);
    const std::string py = dir.write("ref.py", script);
    std::istringstream text(run_command("python3 " + py + " " + in));
    std::vector<std::string> out;
    for (std::string line; std::getline(text, line);)
        out.push_back(line);
    return out;
}

/* `openssl enc` over the bytes: the output in hexadecimal, or "openssl failed". */
inline std::string openssl_enc(const TempDir& dir, const std::string& cipher, const Bytes& key,
                               const Bytes& iv, bool nopad, bool legacy, const Bytes& plain,
                               bool decrypt = false)
{
    std::string in = dir.write("in.bin", std::string(plain.begin(), plain.end()));
    std::string out = dir.file("out.bin");
    std::string cmd = "openssl enc " + std::string(decrypt ? "-d" : "-e") + " -" + cipher +
                      " -K " + to_hex(key);
    if (!iv.empty())
        cmd += " -iv " + to_hex(iv);
    if (nopad)
        cmd += " -nopad";
    if (legacy)
        cmd += " -provider legacy -provider default";
    cmd += " -in " + in + " -out " + out + " 2>/dev/null && printf ok: && od -An -v -tx1 " + out +
           " | tr -d ' \\n'";
    std::string text = run_command(cmd);
    return text.rfind("ok:", 0) == 0 ? text.substr(3) : "openssl failed";
}

}  // namespace ziz_test

#endif
