/* The texts of the date-time reading benchmarks: the same million
   "YYYY-MM-DD HH:MI:SS.FFFFFF" values (1583 .. 9999, seed 7), and the
   practical limit they are measured against, a hand-written std::from_chars
   reader of that one layout with field-range and month-length checks. */
#ifndef ZIZ_BENCH_ISO_TEXTS_H
#define ZIZ_BENCH_ISO_TEXTS_H

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace ziz_bench {

constexpr size_t kIsoValues = 1 << 20;

inline const std::vector<std::string>& iso_texts()
{
    static const std::vector<std::string> v = [] {
        std::mt19937_64 rng(7);
        std::uniform_int_distribution<int> y(1583, 9999), mo(1, 12), d(1, 28), h(0, 23),
            mi(0, 59), s(0, 59), us(0, 999999);
        std::vector<std::string> out(kIsoValues);
        char buf[64];
        for (auto& t : out) {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d", y(rng), mo(rng),
                          d(rng), h(rng), mi(rng), s(rng), us(rng));
            t = buf;
        }
        return out;
    }();
    return v;
}

struct Iso {
    int y, mo, d, h, mi, s, us;
};

inline bool iso_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline bool iso_in_range(const Iso& v)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (v.mo < 1 || v.mo > 12 || v.d < 1)
        return false;
    const int last = days[v.mo - 1] + (v.mo == 2 && iso_leap(v.y) ? 1 : 0);
    return v.d <= last && v.h < 24 && v.mi < 60 && v.s < 60;
}

/* Fixed positions, from_chars for every field, range checks. */
inline bool iso_from_chars(const std::string& t, Iso* out)
{
    if (t.size() != 26 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' ||
        t[16] != ':' || t[19] != '.')
        return false;
    const char* p = t.data();
    auto field = [p](int at, int len, int* v) {
        auto r = std::from_chars(p + at, p + at + len, *v);
        return r.ec == std::errc() && r.ptr == p + at + len;
    };
    return field(0, 4, &out->y) && field(5, 2, &out->mo) && field(8, 2, &out->d) &&
           field(11, 2, &out->h) && field(14, 2, &out->mi) && field(17, 2, &out->s) &&
           field(20, 6, &out->us) && iso_in_range(*out);
}

}  // namespace ziz_bench

#endif
