/* Random runs of set, cut, join and clear on string payloads against a
   model of each value as its bytes, with multibyte texts made by iconv in
   GB18030 and UTF-8. A join drops the bytes of a cut last character, which
   the model finds with iconv; every heap payload is one allocation, no
   value of up to 48 bytes allocates, and all allocations are released. */
#include <gtest/gtest.h>

#include <iconv.h>

#include <random>
#include <string>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "scalar/calc_var.h"
#include "scalar/mb_string.h"
#include "types/dta_var.h"
#include "types/nstr.h"
#include "types/nstr_ops.h"

namespace {

using ziz_test::CountingObj;

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    /* Converts all of in; false when in ends inside a character or is
       not valid. */
    bool run(const std::string& in, std::string* out = nullptr)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string buf(in.size() * 4 + 16, '\0');
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char* dst = buf.data();
        size_t room = buf.size();
        if (iconv(cd_, &src, &left, &dst, &room) == static_cast<size_t>(-1))
            return false;
        if (out != nullptr)
            *out = buf.substr(0, buf.size() - room);
        return true;
    }

private:
    iconv_t cd_;
};

struct Charset {
    const char* iconv_name;
    int32_t code;
};

class PayloadModel : public ziz_test::ParamsTest,
                     public ::testing::WithParamInterface<Charset> {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        saved_var_ = global_calc_var;
        saved_fun_ = zq_mb_char_fun;
        global_calc_var.char_code = GetParam().code;
        zq_init_mb_char_fun(nullptr);
        zq_init_mb_char_fun_ex();
        ziz_test::set_live(INI_PARA_CHAR_CHECK_INTEGRATED, 1);
        ziz_test::set_live(INI_PARA_COMPATIBLE_MODE, 0);
    }
    void TearDown() override
    {
        global_calc_var = saved_var_;
        zq_mb_char_fun = saved_fun_;
    }
    calc_var_t saved_var_{};
    zq_mb_char_fun_t saved_fun_{};
};

std::string shown(const dop_nstr& n)
{
    return std::string(reinterpret_cast<const char*>(n.data), n.len) + std::string(n.n_blank, ' ');
}

TEST_P(PayloadModel, RandomRunsMatchTheModel)
{
    Converter encode(GetParam().iconv_name, "UTF-32LE");
    Converter decode("UTF-32LE", GetParam().iconv_name);
    std::mt19937 rng(20261217);
    /* A text of random characters: ASCII, blanks, and characters from the
       Latin, CJK and supplementary ranges. */
    auto make_text = [&]() {
        std::u32string points;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            switch (rng() % 5) {
            case 0: points += U' '; break;
            case 1: points += static_cast<char32_t>(U'a' + rng() % 26); break;
            case 2: points += static_cast<char32_t>(0xE0 + rng() % 32); break;
            case 3: points += static_cast<char32_t>(0x4E00 + rng() % 0x5000); break;
            default: points += static_cast<char32_t>(0x20000 + rng() % 0x100); break;
            }
        }
        std::string in(reinterpret_cast<const char*>(points.data()), points.size() * 4), out;
        EXPECT_TRUE(encode.run(in, &out));
        return out;
    };
    /* The join keeps each operand up to its last whole character. */
    int64_t dropped = 0, heap = 0;
    auto whole = [&](std::string text) {
        while (!text.empty() && !decode.run(text)) {
            text.pop_back();
            ++dropped;
        }
        return text;
    };

    CountingObj mem;
    dop_nstr node[2]{};
    std::string model[2];
    for (auto& n : node) {
        n.data = n.inline_data;
        ASSERT_EQ(nstr_assign_const_ex(&sess_, mem.get(), &n, 0, nullptr), 0);
    }
    for (int step = 0; step < 3000; ++step) {
        const int k = static_cast<int>(rng() % 2);
        dop_nstr& n = node[k];
        const int64_t allocs_before = mem.allocs();
        switch (rng() % 4) {
        case 0: {
            const std::string text = make_text();
            ASSERT_EQ(nstr_assign_const_ex(&sess_, mem.get(), &n, uint32_t(text.size()),
                                           reinterpret_cast<const uint8_t*>(text.data())),
                      0);
            model[k] = text;
            break;
        }
        case 1:
            if (n.len > 0) {
                const uint32_t cut = static_cast<uint32_t>(rng() % n.len);
                nstr_trunc_value(&sess_, mem.get(), &n, cut);
                model[k] = model[k].substr(0, cut);
            }
            break;
        case 2: {
            if (model[0].size() + model[1].size() > 30000)
                break;
            dop_nstr joined{};
            joined.data = joined.inline_data;
            ASSERT_EQ(nstr_add(&sess_, mem.get(), &joined, &node[0], &node[1], 0), 0);
            const std::string want = whole(model[0]) + whole(model[1]);
            EXPECT_EQ(shown(joined), want) << "step " << step;
            /* The joined value, its buffer with it, replaces node k's. */
            nstr_clear(&sess_, mem.get(), &node[k]);
            nstr_assign_without_alloc(&node[k], &joined);
            model[k] = want;
            break;
        }
        default:
            nstr_clear(&sess_, mem.get(), &n);
            ASSERT_EQ(nstr_assign_const_ex(&sess_, mem.get(), &n, 0, nullptr), 0);
            model[k].clear();
            break;
        }
        ASSERT_EQ(shown(n), model[k]) << "step " << step;
        if (n.len <= NSTR_INLINE_LEN) {
            EXPECT_EQ(n.data, n.inline_data);
        } else {
            EXPECT_TRUE(mem.owns(n.data));
        }
        EXPECT_LE(mem.allocs() - allocs_before, 1);
        heap += n.len > NSTR_INLINE_LEN ? 1 : 0;
        if (n.len > 0) {
            EXPECT_NE(n.data[n.len - 1], ' ');
        }
    }
    for (auto& n : node)
        nstr_clear(&sess_, mem.get(), &n);
    EXPECT_EQ(mem.frees(), mem.allocs());
    /* The run did cut characters and did reach the heap. */
    EXPECT_GT(dropped, 100);
    EXPECT_GT(heap, 100);
}

INSTANTIATE_TEST_SUITE_P(Charsets, PayloadModel,
                         ::testing::Values(Charset{"GB18030", CALC_CHAR_CODE_GB18030},
                                           Charset{"UTF-8", CALC_CHAR_CODE_UTF8}),
                         [](const auto& info) {
                             return std::string(info.param.code == CALC_CHAR_CODE_UTF8 ? "Utf8"
                                                                                        : "Gb18030");
                         });

}  // namespace
