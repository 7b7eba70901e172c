/* Tests of the library's export surface: the dynamic symbols of the built
   libzizorevu.so against the committed export list, both ways; no C++
   symbol and no test seam among them; every function of the public headers
   among them; and no call of the library's own functions left going through
   its PLT. */
#include <gtest/gtest.h>

#include <ctype.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "text_ref.h"

namespace {

using ziz_test::run_command;
using ziz_test::split_lines;
using Names = std::set<std::string>;

/* A symbol name without the version that binutils may append. */
std::string unversioned(const std::string& name) { return name.substr(0, name.find('@')); }

std::string joined(const Names& names)
{
    std::string out;
    for (const std::string& n : names)
        out += "\n  " + n;
    return out;
}

bool is_name_char(char c) { return isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

/* The text of a C header without its comments and preprocessor lines. */
std::string declarations_of(const std::string& path)
{
    std::ifstream in(path);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw.compare(i, 2, "/*") != 0) {
            text += raw[i];
            continue;
        }
        i = raw.find("*/", i + 2);
        if (i == std::string::npos)
            break;
        i++;
    }
    std::string code;
    for (const std::string& line : split_lines(text)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] != '#')
            code += line + "\n";
    }
    return code;
}

/* The functions that a C header declares: in every declaration but a
   typedef, the name before the first parenthesis, unless "(*" opens a
   pointer to a function. */
Names functions_declared_in(const std::string& path)
{
    const char* const blank = " \t\n";
    Names names;
    std::istringstream declarations(declarations_of(path));
    for (std::string decl; std::getline(declarations, decl, ';');) {
        const size_t start = decl.find_first_not_of(blank);
        if (start == std::string::npos || decl.compare(start, 7, "typedef") == 0)
            continue;
        const size_t paren = decl.find('(');
        if (paren == std::string::npos || paren == 0)
            continue;
        const size_t inside = decl.find_first_not_of(blank, paren + 1);
        if (inside != std::string::npos && decl[inside] == '*')
            continue;
        const size_t end = decl.find_last_not_of(blank, paren - 1) + 1;
        size_t begin = end;
        while (begin > 0 && is_name_char(decl[begin - 1]))
            begin--;
        if (begin < end)
            names.insert(decl.substr(begin, end - begin));
    }
    return names;
}

/* The names of the symbols that nm lists with the options ("address type
   name" lines). */
Names defined_symbols(const std::string& options)
{
    Names out;
    const std::string nm = std::string(ZIZ_NM) + " " + options + " " + ZIZ_LIBRARY;
    for (const std::string& line : split_lines(run_command(nm))) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            out.insert(unversioned(name));
    }
    return out;
}

Names minus(const Names& a, const Names& b)
{
    Names out;
    for (const std::string& n : a)
        if (b.count(n) == 0)
            out.insert(n);
    return out;
}

class ExportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::ifstream in(ZIZ_EXPORT_LIST);
        ASSERT_TRUE(in) << "cannot read " << ZIZ_EXPORT_LIST;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            if (!listed_.insert(line).second)
                duplicates_.insert(line);
        }
        exported_ = defined_symbols("-D --defined-only");
        /* The symbols that the PLT's jump slots resolve. */
        const std::string readelf = std::string(ZIZ_READELF) + " -W -r " + ZIZ_LIBRARY;
        for (const std::string& line : split_lines(run_command(readelf))) {
            std::istringstream fields(line);
            std::string offset, info, type, value, name;
            if (fields >> offset >> info >> type >> value >> name &&
                type.find("JUMP_SLOT") != std::string::npos)
                plt_.insert(unversioned(name));
        }
    }

    static Names listed_;
    static Names duplicates_;
    static Names exported_;
    static Names plt_;
};

Names ExportsTest::listed_;
Names ExportsTest::duplicates_;
Names ExportsTest::exported_;
Names ExportsTest::plt_;

TEST_F(ExportsTest, TheListNamesEachNameOnce)
{
    EXPECT_GT(listed_.size(), 0u);
    EXPECT_TRUE(duplicates_.empty()) << "listed twice:" << joined(duplicates_);
}

TEST_F(ExportsTest, TheLibraryExportsExactlyTheList)
{
    ASSERT_GT(exported_.size(), 0u) << "nm printed no symbols of " << ZIZ_LIBRARY;
    EXPECT_TRUE(minus(listed_, exported_).empty())
        << "listed but not exported:" << joined(minus(listed_, exported_));
    EXPECT_TRUE(minus(exported_, listed_).empty())
        << "exported but not listed:" << joined(minus(exported_, listed_));
}

TEST_F(ExportsTest, NoCxxSymbolIsExportedOrListed)
{
    for (const Names* names : {&exported_, &listed_})
        for (const std::string& n : *names)
            EXPECT_NE(n.rfind("_Z", 0), 0u) << "C++ symbol: " << n;
}

/* The shapes of the names that tests use to replace system calls, loaders,
   roots and clocks, or to read internal state; none of them is for a host. */
TEST_F(ExportsTest, NoSeamIsExportedOrListed)
{
    const char* const seam_prefixes[] = {"ziz_"};
    const char* const seam_parts[] = {"_set_calls",       "_calls_reset", "_set_root",
                                      "_set_loader",      "_sys_set",     "_sys_default",
                                      "_set_time_source", "_set_sleep",   "_step_trace"};
    // Host functions whose names only look like a seam.
    const std::set<std::string> host_names = {"mal_cfg_sys_set_def_ini", "mpp_cfg_sys_set_failover_flag",
                                              "mpp_cfg_sys_set_self", "mpp_cfg_sys_set_state",
                                              "rep_sys_set_rps_inst_name",
                                              "arch_cfg_sys_set_raft_vote_interval", "zcr3_sys_set_cmd_flag"};
    for (const Names* names : {&exported_, &listed_}) {
        for (const std::string& n : *names) {
            if (host_names.count(n) != 0)
                continue;
            for (const char* prefix : seam_prefixes)
                EXPECT_NE(n.rfind(prefix, 0), 0u) << "seam: " << n;
            for (const char* part : seam_parts)
                EXPECT_EQ(n.find(part), std::string::npos) << "seam: " << n;
        }
    }
}

/* A host calls what the public headers declare, so each of those functions
   must leave the library. */
TEST_F(ExportsTest, EveryFunctionOfThePublicHeadersIsExported)
{
    Names declared;
    for (const auto& entry : std::filesystem::directory_iterator(ZIZ_PUBLIC_HEADERS)) {
        const Names found = functions_declared_in(entry.path().string());
        declared.insert(found.begin(), found.end());
    }
    EXPECT_GT(declared.count("zq_host_describe_settings"), 0u) << "the reader found no function";
    EXPECT_TRUE(minus(declared, exported_).empty())
        << "declared in a public header but not exported:" << joined(minus(declared, exported_));
}

/* Calls between the library's own functions bind inside the library:
   a jump slot only ever leads to another library. */
TEST_F(ExportsTest, NoOwnFunctionIsCalledThroughThePlt)
{
    ASSERT_GT(plt_.size(), 0u) << "readelf printed no jump slots of " << ZIZ_LIBRARY;
    Names own;
    for (const std::string& n : plt_)
        if (exported_.count(n) != 0)
            own.insert(n);
    EXPECT_TRUE(own.empty()) << "called through the PLT:" << joined(own);
}

}  // namespace

/* The functions an external cipher library exports, which the service
   finds there by name: the library itself must neither list nor define
   them, or its own definition would shadow a plug-in's. */
TEST_F(ExportsTest, NoCipherLibraryFunctionIsListedOrDefined)
{
    const char* const plugin_names[] = {
        "cipher_get_count", "cipher_get_info", "cipher_get_info_ex", "cipher_get_para",
        "cipher_get_key_id", "cipher_free_key_id", "cipher_encrypt_init",
        "cipher_get_cipher_text_size", "cipher_encrypt", "cipher_decrypt_init", "cipher_decrypt",
        "cipher_hash_init", "cipher_hash_update", "cipher_hash_final", "cipher_cleanup",
        "cipher_asym_sign", "cipher_asym_verify", "cipher_asym_sign_ex", "cipher_asym_verify_ex",
        "crypto_login", "crypto_logout", "crypto_read_cert", "cipher_gen_random",
        "crypto_get_name", "crypto_get_type", "crypto_encrypt", "crypto_decrypt",
        "cipher_gen_respective_key", "cipher_gen_common_key", "cipher_trans_destroy_key",
        "cipher_encrypt_update_init", "cipher_encrypt_update", "cipher_user_auth_gen_key",
        "cipher_user_auth_destroy_key", "cipher_user_auth_sign", "cipher_user_auth_verify",
        "cipher_user_auth_gen_digest", "cipher_user_auth_check_digest", "cipher_user_auth_update",
        "cipher_user_auth_final", "cipher_get_auth_type", "cipher_hash_mac_init",
        "cipher_hash_mac_update", "cipher_hash_mac_final"};
    ASSERT_EQ(sizeof plugin_names / sizeof plugin_names[0], 44u);
    /* Every symbol the file defines, local ones included. */
    const Names defined = defined_symbols("--defined-only");
    ASSERT_GT(defined.size(), exported_.size()) << "nm printed no local symbols of " << ZIZ_LIBRARY;
    for (const char* name : plugin_names) {
        EXPECT_EQ(listed_.count(name), 0u) << "listed: " << name;
        EXPECT_EQ(defined.count(name), 0u) << "defined: " << name;
    }
}
