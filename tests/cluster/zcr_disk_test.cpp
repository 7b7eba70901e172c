/* The cluster registry area and the version-1 registry disk: the sum and
   version rules of the three block kinds, the records filled from a
   hand-typed disk, the opening's refusals with their texts, the group
   retries, the error-endpoint lists, the searches, and group writes that
   leave every other block of the disk as other nodes left it. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "cluster/vtd_layout.h"
#include "cluster/zcr_area.h"
#include "cluster/zcr_disk.h"
#include "disk_faults.h"
#include "fake_elog_host.h"
#include "log_capture.h"
#include "os/file_check.h"
#include "virtual_clock.h"
#include "vtd_test_util.h"

namespace {

using namespace vtd_test;
using ziz_test::DiskFaults;
using ziz_test::LogCapture;
using ziz_test::VirtualClock;

constexpr uint64_t kZcrArea = 8 * kMiB;
constexpr uint64_t kDiskSize = 0xC01000;

uint64_t grp_at(int g) { return kZcrArea + 0x1000 + (uint64_t)g * 0x1000; }
uint64_t db_at(int s) { return kZcrArea + 0x301000 + (uint64_t)s * 0x10000; }

std::vector<uint8_t> sum_le(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

TEST(ZcrArea, SumAndVersionRules)
{
    // A header of version 258 passes whatever its sum; from 259 on the sum counts.
    std::vector<uint8_t> hdr(4096, 0);
    vtd::put32(hdr.data(), 0, ZCR_SIG);
    vtd::put32(hdr.data(), 4092, 0x80001234);
    for (auto [version, good] : {std::pair{257, true}, {258, true}, {259, false}, {261, false}}) {
        vtd::put16(hdr.data(), 4, (uint16_t)version);
        EXPECT_EQ(zcr::hdr_good(hdr.data()), good) << version;
    }
    zcr::seal(hdr.data(), 4092, 4092);
    EXPECT_TRUE(zcr::hdr_good(hdr.data()));

    // A stored 0 passes a group whatever it holds.
    std::vector<uint8_t> grp(4096, 0x5A);
    vtd::put32(grp.data(), 4092, 0);
    EXPECT_TRUE(zcr::block_good(grp.data(), 4092, 4092));
    vtd::put32(grp.data(), 4092, 0x80000001);
    EXPECT_FALSE(zcr::block_good(grp.data(), 4092, 4092));

    // With bytes 4092 on zero the two endpoint rules give one sum, so a
    // block sealed by the writer reads on a version-1 disk; a byte changed
    // between 2048 and 65531 past 4092 fails only the version-3 rule.
    std::vector<uint8_t> ep(65536, 0);
    memcpy(ep.data() + 4, "DB0", 3);
    zcr::seal(ep.data(), zcr::kEpSumV3, ZCR_EP_SUM_AT);
    EXPECT_EQ(zcr::sum(ep.data(), zcr::kEpSumV1), zcr::sum(ep.data(), zcr::kEpSumV3));
    ep[60000] = 1;
    EXPECT_FALSE(zcr::block_good(ep.data(), zcr::kEpSumV3, ZCR_EP_SUM_AT));
    EXPECT_TRUE(zcr::block_good(ep.data(), zcr::kEpSumV1, ZCR_EP_SUM_AT));
    ep[3000] = 1;
    EXPECT_FALSE(zcr::block_good(ep.data(), zcr::kEpSumV1, ZCR_EP_SUM_AT));
}

TEST(ZcrArea, PlacesNamesAndEndpointRecords)
{
    struct Place {
        uint16_t type;
        uint32_t slot;
        int64_t at;
    } places[] = {{2, 0, 0x101000}, {3, 0, 0x201000}, {4, 0, 0x301000}, {4, 15, 0x3F1000},
                  {1, 0, -1},       {5, 0, -1},       {4, 16, -1}};
    for (const auto& p : places)
        EXPECT_EQ(zcr::ep_at(p.type, p.slot), p.at) << p.type << "/" << p.slot;
    EXPECT_EQ(zcr::grp_at(255) + ZCR_GRP_SIZE, 0x101000u);
    EXPECT_EQ(zcr::ep_at(4, 15) + ZCR_EP_SIZE, (int64_t)ZCR_AREA_SIZE);
    for (auto [v, name] : {std::pair<uint16_t, const char*>{1, "UNKNOWN"}, {2, "CSS"}, {3, "ASM"}, {4, "DB"},
                           {5, "UNKNOWN"}})
        EXPECT_STREQ(zcr_get_type_str_by_id(v), name);

    // The netmask rule by header version, and a bracketed IPv6 host read bare
    // (an unbracketed or invalid text stays as stored).
    struct Case {
        const char* host;
        const char* vip;
        const char* mask;
        uint16_t version;
        const char* want_host;
        const char* want_mask;
    } cases[] = {{"[fe80::1]", "10.1.1.1", "", 261, "fe80::1", "255.255.255.0"},
                 {"[nothost]", "10.1.1.1", "255.255.0.0", 261, "[nothost]", "255.255.0.0"},
                 {"h", "10.1.1.1", "255.255.0.0", 260, "h", "255.255.255.0"},
                 {"h", "", "255.255.0.0", 261, "h", ""}};
    for (const auto& c : cases) {
        std::vector<uint8_t> ep(65536, 0);
        strcpy(reinterpret_cast<char*>(ep.data() + 512), c.host);
        strcpy(reinterpret_cast<char*>(ep.data() + 644), c.vip);
        strcpy(reinterpret_cast<char*>(ep.data() + 782), c.mask);
        zcr_ep_info rec{};
        zcr::ep_fill(ep.data(), 3, c.version, &rec);
        EXPECT_STREQ(rec.host, c.want_host);
        EXPECT_STREQ(rec.vip_netmask, c.want_mask) << c.host << " " << c.version;
        EXPECT_EQ(rec.slot, 3);
    }
    // A group naming seqnos above 15 keeps them out of its position map.
    std::vector<uint8_t> grp(4096, 0);
    const uint8_t arr[16] = {3, 200, 0};
    zcr_grp_set_n_ep(grp.data(), 3);
    zcr_grp_set_ep_arr(grp.data(), arr);
    zcr_grp_info rec{};
    zcr::grp_fill(grp.data(), 7, &rec);
    const uint8_t want_map[16] = {2, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(rec.ep_map, want_map, 16), 0);
    EXPECT_EQ(rec.index, 7);
}

class ZcrV1 : public VtdTest {
protected:
    void TearDown() override
    {
        zcr_sys_destroy(nullptr);
        VtdTest::TearDown();
    }
    /* A registry disk alone in a folder of its own (two side by side refuse). */
    std::string disk(const char* fixture = "zcr_v1_4099.hex", uint64_t size = kDiskSize)
    {
        const std::string folder = dir_.file("z" + std::to_string(++disks_));
        mkdir(folder.c_str(), 0755);
        const std::string path = folder + "/zcr.asm";
        make_disk(path, size, {fixture});
        return path;
    }
    int32_t open(const std::string& path, uint32_t* version = nullptr)
    {
        uint32_t v = 0;
        char msg[ZCR_MSG_SIZE];
        int32_t len = -1;
        const int32_t r = zcr_sys_init(nullptr, path.c_str(), version != nullptr ? version : &v, msg, &len);
        msg_ = msg;
        len_ = len;
        return r;
    }
    int disks_ = 0;
    std::string msg_;
    int32_t len_ = 0;
};

TEST_F(ZcrV1, OpensTheFixtureAndFillsEveryRecord)
{
    const auto path = disk();
    uint32_t version = 0;
    ASSERT_EQ(open(path, &version), 0) << msg_;
    EXPECT_EQ(version, 4099u);
    EXPECT_EQ(len_, 0);
    EXPECT_EQ(zcr_get_disk_offset(), 0u);
    zcr_hdr_info hdr{};
    ASSERT_EQ(zcr_dll_get_hdr_info(&hdr), 0);
    EXPECT_EQ(hdr.sig, ZCR_SIG);
    EXPECT_EQ(hdr.version, 261);
    EXPECT_EQ(hdr.n_group, 2);
    EXPECT_STREQ(hdr.vtd_path, "/dev/vote");
    EXPECT_EQ(std::string(hdr.zcr_path), path);
    EXPECT_EQ(hdr.oguid, 0x1122334455667788u);
    EXPECT_EQ(hdr.mode, 1);
    EXPECT_EQ(hdr.passwd[0], 0xA0);
    EXPECT_EQ(hdr.passwd[47], 0xCF);
    EXPECT_EQ(zcr_get_zcr_mode(), 1);
    char vtd[257];
    ASSERT_EQ(zcr_dll_get_vtd_path(vtd), 0);
    EXPECT_STREQ(vtd, "/dev/vote");

    zcr_grp_info g{};
    ASSERT_EQ(zcr_dll_get_grp_info(0, &g), 0);
    EXPECT_EQ(g.type, 4);
    EXPECT_STREQ(g.name, "DBG");
    EXPECT_EQ(g.n_ep, 3);
    EXPECT_EQ(g.n_err_ep, 1);
    EXPECT_EQ(g.err_ep_arr[0], 2);
    EXPECT_EQ(g.disk_err_cnt, 30u);
    EXPECT_EQ(g.ep_map[2], 2);
    EXPECT_EQ(g.ep_map[3], 0xFF);
    EXPECT_EQ(zcr_dll_get_disk_err_cnt(0), 30u);
    ASSERT_EQ(zcr_dll_get_grp_info(1, &g), 0);  // stored sum 0
    EXPECT_STREQ(g.name, "ASMG");

    zcr_ep_info ep{};
    ASSERT_EQ(zcr_dll_get_ep_info_by_type(4, 0, &ep), 0);
    EXPECT_STREQ(ep.name, "DB0");
    EXPECT_STREQ(ep.host, "fe80::1");
    EXPECT_EQ(ep.lsnr_port, 5236);
    EXPECT_STREQ(ep.vip, "192.168.1.10");
    EXPECT_STREQ(ep.vip_netmask, "255.255.255.0");
    EXPECT_EQ(ep.check_port, 9000);
    EXPECT_EQ(ep.shm_key, 0x1234u);
    EXPECT_EQ(ep.shm_size, 64u);
    EXPECT_STREQ(ep.bak_path, "/bak/zcr");
    ASSERT_EQ(zcr_dll_get_ep_info_by_type(4, 1, &ep), 0);
    EXPECT_STREQ(ep.vip_netmask, "");
    ASSERT_EQ(zcr_dll_get_ep_info_by_type(4, 2, &ep), 0);
    EXPECT_STREQ(ep.vip_netmask, "255.255.0.0");
    ASSERT_EQ(zcr_dll_get_ep_info_by_type(3, 0, &ep), 0);
    EXPECT_STREQ(ep.asm_load_path, "/dev/raw/raw1,/dev/raw/raw2");

    // Out of the area: no place, no read.
    EXPECT_EQ(zcr_dll_get_grp_info(256, &g), ZCR_E_RANGE);
    EXPECT_EQ(zcr_dll_get_ep_info_by_type(4, 16, &ep), ZCR_E_RANGE);
    EXPECT_EQ(zcr_dll_get_ep_info_by_type(5, 0, &ep), ZCR_E_RANGE);
    EXPECT_EQ(zcr_dll_get_version(), 261);

    // A second opening answers 0 and changes nothing.
    const auto other = disk("zcr_v1_4100.hex", kMiB + kDiskSize);
    version = 7;
    EXPECT_EQ(open(other, &version), 0);
    EXPECT_EQ(version, 7u);
    EXPECT_EQ(zcr_get_disk_offset(), 0u);
}

TEST_F(ZcrV1, Version4100ReadsAndWritesOneMibFurther)
{
    const auto path = disk("zcr_v1_4100.hex", kMiB + kDiskSize);
    uint32_t version = 0;
    ASSERT_EQ(open(path, &version), 0) << msg_;
    EXPECT_EQ(version, 4100u);
    EXPECT_EQ(zcr_get_disk_offset(), kMiB);
    zcr_hdr_info hdr{};
    ASSERT_EQ(zcr_dll_get_hdr_info(&hdr), 0);
    EXPECT_EQ(hdr.mode, 1);  // version 260 carries the mode
    // No groups: every search says so.
    EXPECT_EQ(zcr_dll_find_group_seqno(4, 0), 0xFFFF);
    EXPECT_EQ(zcr_dll_get_n_group(4), 0);
    uint16_t slot = 9, seqno = 9;
    int32_t group = 5;
    EXPECT_EQ(zcr_dll_get_group_seq_by_type(4, nullptr, &slot, &seqno, &group), ZCR_E_NO_GROUP);
    EXPECT_EQ(group, -1);
    zcr_grp_info g{};
    g.type = 2;
    strcpy(g.name, "CSSG");
    ASSERT_EQ(zcr_dll_set_grp_info(0, &g), 0);
    const auto written = read_bytes(path, kMiB + grp_at(0), 6);
    EXPECT_EQ(written, (std::vector<uint8_t>{2, 0, 'C', 'S', 'S', 'G'}));
    EXPECT_EQ(read_bytes(path, grp_at(0), 6), std::vector<uint8_t>(6, 0));
}

TEST_F(ZcrV1, RefusalsWithTheirTextsAndCodes)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> changes;
        int32_t code;
        std::string text;  // "%s" stands for the path
    } cases[] = {
        {"head sum", {{508, {1, 2, 3, 0x80}}}, ZCR_E_CHECK, "Check zcr disk:[%s] checksum failed\n"},
        {"disk version", {{8, {0x01, 0x10}}, {508, {0, 0, 0, 0}}}, ZCR_E_DISK_VERSION,
         "Check zcr disk:[%s] version mismatched, disk_version:(0x1001) cur_version:(0x1004), please reinit zcr.\n"},
        {"disk type", {{0, {125}}}, ZCR_E_CHECK, ""},
        {"header sum", {{kZcrArea + 6, {3}}}, ZCR_E_CHECK,
         "ZCR disk check checksum failed, please check and try again."},
        {"version 258 with a wrong sum", {{kZcrArea + 4, {0x02, 0x01}}}, 0, ""},
        {"signature", {{kZcrArea, {0x53}}, {kZcrArea + 4, {0x02, 0x01}}}, ZCR_E_SIG, "Decode ZCR disk failed"},
    };
    for (const auto& c : cases) {
        const auto path = disk();
        for (const auto& [at, bytes] : c.changes)
            write_bytes(path, at, bytes);
        if (std::string(c.what) == "disk type") {
            // The type check comes after the head sum: reseal the head.
            auto head = read_bytes(path, 0, 512);
            write_bytes(path, 508, sum_le(os_file_calc_checksum_strict(head.data(), 508)));
        }
        const int32_t r = open(path);
        if (c.code == 0) {
            EXPECT_EQ(r, 0) << c.what;  // version 258 and a wrong sum: accepted
            zcr_sys_destroy(nullptr);
            continue;
        }
        EXPECT_EQ(r, c.code) << c.what;
        std::string want = c.text;
        if (want.empty())
            want = "Check zcr disk:[%s] group_id:[125] failed, expected id:[126]\n";
        if (auto at = want.find("%s"); at != std::string::npos)
            want.replace(at, 2, path);
        EXPECT_EQ(msg_, want) << c.what;
        EXPECT_EQ(len_, (int32_t)want.size());
    }
    // A version of 262 or more with a good sum.
    const auto newer = disk();
    write_bytes(newer, kZcrArea + 4, {0x06, 0x01});
    auto hdr = read_bytes(newer, kZcrArea, 4092);
    write_bytes(newer, kZcrArea + 4092, sum_le(os_file_calc_checksum_strict(hdr.data(), 4092)));
    EXPECT_EQ(open(newer), ZCR_E_VERSION);
    EXPECT_EQ(msg_, "ZCR version mismatched, server version:0x105, zcr version:0x106 please check and try again");

    EXPECT_EQ(open(""), ZCR_E_EMPTY_PATH);
    EXPECT_EQ(msg_, "zcr file path is empty\n");
    EXPECT_EQ(len_, 23);
    const std::string missing = dir_.file("none/zcr.asm");
    EXPECT_EQ(open(missing), ZCR_E_OPEN);
    EXPECT_EQ(msg_, "Invalid file path[" + missing + "]\n");
    // A second registry disk beside the first refuses either.
    const auto first = disk();
    make_disk(first.substr(0, first.rfind('/')) + "/second.asm", 4096, {"zcr_v1_4099.hex"});
    EXPECT_EQ(open(first), ZCR_E_MULTI);
    EXPECT_EQ(msg_, "Too many zcr disks\n");
    EXPECT_EQ(len_, 19);
    // Nothing of a failed opening stays: a good disk opens afterwards.
    EXPECT_EQ(open(disk()), 0);
}

TEST_F(ZcrV1, AGroupThatKeepsFailingItsSumIsReadSixTimesASecondApart)
{
    const auto path = disk();
    ASSERT_EQ(open(path), 0);
    write_bytes(path, grp_at(0) + 2, {'X'});
    VirtualClock clock;
    DiskFaults faults;
    zcr_grp_info g{};
    EXPECT_EQ(zcr_dll_get_grp_info(0, &g), ZCR_E_CHECK);
    EXPECT_EQ(clock.sleeps(), std::vector<uint64_t>(5, 1000));
    EXPECT_EQ(faults.read_offsets(path), std::vector<uint64_t>(6, grp_at(0)));
    // An endpoint whose sum fails answers at once.
    write_bytes(path, db_at(0) + 4, {'X'});
    zcr_ep_info ep{};
    EXPECT_EQ(zcr_dll_get_ep_info_by_type(4, 0, &ep), ZCR_E_CHECK);
    EXPECT_EQ(clock.sleeps().size(), 5u);
}

TEST_F(ZcrV1, ErrorListsAndTheBlocksTheyWrite)
{
    const auto path = disk();
    ASSERT_EQ(open(path), 0);
    DiskFaults faults;
    // Seqno 2 (position 2) is listed already: nothing is written.
    EXPECT_EQ(zcr_dll_group_append_err_ep(0, 2), 0);
    EXPECT_EQ(faults.writes(path), 0);
    // Another node changes group 1 and an endpoint on the disk meanwhile.
    write_bytes(path, grp_at(1) + 2, {'Z'});
    write_bytes(path, db_at(1) + 4, {'Q'});
    EXPECT_EQ(zcr_dll_group_append_err_ep(0, 0), 0);
    EXPECT_EQ(faults.writes(path), 1);
    uint8_t n_err = 0, err[16] = {}, map[16] = {};
    ASSERT_EQ(zcr_dll_group_get_err_ep_arr(0, &n_err, err, map), 0);
    EXPECT_EQ(n_err, 2);
    EXPECT_EQ(err[0], 2);
    EXPECT_EQ(err[1], 0);
    uint8_t n_ep = 0, n_ok = 0, ok[16] = {}, arr[16] = {};
    ASSERT_EQ(zcr_dll_group_get_ok_ep_arr_ex(0, &n_ep, &n_ok, ok, arr, map), 0);
    EXPECT_EQ(n_ep, 3);
    ASSERT_EQ(n_ok, 1);
    EXPECT_EQ(ok[0], 1);
    // The other node's changes survive the write.
    EXPECT_EQ(read_bytes(path, grp_at(1) + 2, 1)[0], 'Z');
    EXPECT_EQ(read_bytes(path, db_at(1) + 4, 1)[0], 'Q');
    // The written block carries a sum that an independent reader accepts.
    auto blk = read_bytes(path, grp_at(0), 4096);
    EXPECT_EQ(vtd::get32(blk.data(), 4092), os_file_calc_checksum_strict(blk.data(), 4092));

    EXPECT_EQ(zcr_dll_group_remove_err_ep(0, 1), 0);  // seqno 1 is not listed
    EXPECT_EQ(faults.writes(path), 1);
    EXPECT_EQ(zcr_dll_group_remove_err_ep(0, 2), 0);
    ASSERT_EQ(zcr_dll_group_get_err_ep_arr(0, &n_err, err, map), 0);
    EXPECT_EQ(n_err, 1);
    EXPECT_EQ(err[0], 0);
    EXPECT_EQ(zcr_dll_group_err_ep_clear(0), 0);
    ASSERT_EQ(zcr_dll_group_get_ok_ep_arr(0, &n_ok, ok, map), 0);
    EXPECT_EQ(n_ok, 3);
    EXPECT_EQ(read_bytes(path, grp_at(0) + 147, 17), (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                           0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(zcr_dll_group_append_err_ep(0, 16), ZCR_E_RANGE);
}

// The name field ends at its first NUL or at its 128th byte: a group read
// and written back keeps its name whole, whatever its length.
TEST_F(ZcrV1, AGroupWrittenBackKeepsANameThatFillsItsField)
{
    const auto path = disk();
    for (size_t length : {128u, 127u, 1u}) {
        std::vector<uint8_t> field(128, 0);
        for (size_t i = 0; i < length; ++i)
            field[i] = (uint8_t)('A' + i % 26);
        write_bytes(path, grp_at(1) + 2, field);
        write_bytes(path, grp_at(1) + 4092, {0, 0, 0, 0});  // accepted whatever it holds
        const auto before = read_bytes(path, grp_at(1), 4092);
        ASSERT_EQ(open(path), 0) << msg_;
        zcr_grp_info g{};
        ASSERT_EQ(zcr_dll_get_grp_info(1, &g), 0);
        EXPECT_EQ(strlen(g.name), length);
        ASSERT_EQ(zcr_dll_set_grp_info(1, &g), 0);
        EXPECT_EQ(read_bytes(path, grp_at(1), 4092), before) << length;
        zcr_grp_info again{};
        ASSERT_EQ(zcr_dll_get_grp_info(1, &again), 0);
        EXPECT_STREQ(again.name, g.name);
        zcr_sys_destroy(nullptr);
    }
    // The name accessors take the field's whole width, and a shorter name
    // clears what a longer one left.
    std::vector<uint8_t> grp(4096, 0);
    const std::string full(128, 'x');
    zcr_grp_set_grp_name(grp.data(), full.c_str());
    char out[129];
    zcr_grp_get_grp_name(grp.data(), out);
    EXPECT_EQ(std::string(out), full);
    EXPECT_EQ(grp[130], 0);
    zcr_grp_set_grp_name(grp.data(), "DB1");
    std::vector<uint8_t> want(128, 0);
    memcpy(want.data(), "DB1", 3);
    EXPECT_EQ(std::vector<uint8_t>(grp.begin() + 2, grp.begin() + 130), want);
}

// A group write that has answered is on the disk: a power cut right after
// it loses nothing the disk's cache still held.
TEST_F(ZcrV1, AnAnsweredGroupWriteSurvivesAPowerCut)
{
    const auto path = disk();
    ASSERT_EQ(open(path), 0);
    {
        DiskFaults faults;
        faults.lose_unsynced(path);
        ASSERT_EQ(zcr_dll_group_append_err_ep(0, 0), 0);
        EXPECT_EQ(faults.unsynced(path), 0);
        faults.crash();
    }
    zcr_sys_destroy(nullptr);
    ASSERT_EQ(open(path), 0) << msg_;
    uint8_t n_err = 0, err[16] = {}, map[16] = {};
    ASSERT_EQ(zcr_dll_group_get_err_ep_arr(0, &n_err, err, map), 0);
    ASSERT_EQ(n_err, 2);
    EXPECT_EQ(err[1], 0);
}

TEST_F(ZcrV1, Searches)
{
    ASSERT_EQ(open(disk()), 0);
    struct Find {
        uint16_t type;
        uint8_t seqno;
        uint16_t group;
    } finds[] = {{4, 0, 0}, {4, 2, 0}, {4, 3, 0xFFFF}, {3, 0, 1}, {2, 0, 0xFFFF}};
    for (const auto& f : finds)
        EXPECT_EQ(zcr_dll_find_group_seqno(f.type, f.seqno), f.group) << f.type << "/" << (int)f.seqno;
    EXPECT_EQ(zcr_dll_get_n_group(4), 1);
    EXPECT_EQ(zcr_dll_get_n_group(2), 0);

    uint16_t slot = 0, seqno = 0;
    int32_t group = 0;
    EXPECT_EQ(zcr_dll_get_group_seq_by_type(4, "db2", &slot, &seqno, &group), 0);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(seqno, 2);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(zcr_dll_get_group_seq_by_type(3, "ignored", &slot, &seqno, &group), 0);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(zcr_dll_get_group_seq_by_type(4, "DB9", &slot, &seqno, &group), ZCR_E_NO_GROUP);
    EXPECT_EQ(zcr_dll_get_group_seq_by_type(2, nullptr, &slot, &seqno, &group), ZCR_E_NO_GROUP);
    EXPECT_EQ(group, -1);

    EXPECT_EQ(zcr_dll_get_group_seq_by_name("asmg", &group), 0);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(zcr_dll_get_group_seq_by_name("NONE", &group), ZCR_E_NO_NAME);

    zcr_ep_info ep{};
    EXPECT_EQ(zcr_dll_get_ep_info_by_name(4, "Db1", &ep), 0);
    EXPECT_EQ(ep.slot, 1);
    EXPECT_STREQ(ep.host, "10.0.0.2");
    EXPECT_EQ(zcr_dll_get_ep_info_by_name(4, "ASM0", &ep), ZCR_E_NO_EP);
    EXPECT_EQ(zcr_dll_get_ep_info_by_name(2, "x", &ep), ZCR_E_NO_EP);

    const uint8_t arr[16] = {5, 3, 9};
    uint8_t map[16];
    zcr::build_map(arr, 3, map);
    EXPECT_EQ(zcr_dll_get_zcr_seqno_by_ep_seqno(9, map), 2);
    EXPECT_EQ(zcr_dll_get_zcr_seqno_by_ep_seqno(4, map), 0xFF);
    EXPECT_EQ(zcr_dll_get_zcr_seqno_by_ep_seqno(200, map), 0xFF);
    EXPECT_EQ(zcr_dll_get_ep_seqno_by_zcr_seqno(1, arr), 3);
}

TEST_F(ZcrV1, LostStorageStopsTheProcess)
{
    const auto path = disk();
    LogCapture log;
    log.expect_halt(
        [&] {
            VirtualClock clock;
            if (open(path) != 0)
                return;
            DiskFaults faults;
            faults.fail_reads(path, -1);
            zcr_grp_info g{};
            zcr_dll_get_grp_info(0, &g);
        },
        "[!!!ZSC INFO!!!]flush zcr file fail, suggest to check shared storage.");
    LogCapture write_log;
    write_log.expect_halt(
        [&] {
            VirtualClock clock;
            if (open(path) != 0)
                return;
            DiskFaults faults;
            faults.fail_writes(path, -1);
            zcr_dll_group_err_ep_clear(0);
        },
        "[!!!ZSC INFO!!!]flush zcr file fail, suggest to check shared storage.");
    // A write the disk takes but does not make durable fails as well.
    LogCapture flush_log;
    flush_log.expect_halt(
        [&] {
            VirtualClock clock;
            if (open(path) != 0)
                return;
            DiskFaults faults;
            faults.fail_flushes(path, -1);
            zcr_dll_group_err_ep_clear(0);
        },
        "[!!!ZSC INFO!!!]flush zcr file fail, suggest to check shared storage.");
    // Not opened: nothing to read.
    zcr_grp_info g{};
    EXPECT_EQ(zcr_dll_get_grp_info(0, &g), ZCR_E_IO);
}

}  // namespace
