/* Disk files and clean-up of the voting-disk tests. */
#include "vtd_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "cluster/vtd1_disk.h"
#include "cluster/vtd3_blk.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd_layout.h"
#include "hex_fixture.h"
#include "wait.h"
#include "test_paths.h"

namespace vtd_test {

// The file is created or emptied, then stretched with ftruncate, so bytes the fixtures don't cover
// read as zeros. The ASSERT macros return from this function alone: after a failure the caller
// carries on with whatever file is there.
void make_disk(const std::string& path, uint64_t size, const std::vector<std::string>& fixtures)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    for (const auto& f : fixtures)
        ASSERT_TRUE(ziz_test::lay_image_fixture("cluster/" + f, path));
}

// A failure yields an empty vector and a recorded test failure instead of an ASSERT, since ASSERT
// macros need a void function.
std::vector<uint8_t> read_bytes(const std::string& path, uint64_t offset, size_t n)
{
    std::vector<uint8_t> out(n);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    const ssize_t r = ::pread(fd, out.data(), n, static_cast<off_t>(offset));
    ::close(fd);
    // A read that meets the end of the file gives fewer than n bytes and a failed one none, so a
    // comparison with the expected bytes fails on length.
    out.resize(r > 0 ? static_cast<size_t>(r) : 0);
    return out;
}

void write_bytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    // Opened without O_CREAT or O_TRUNC: the file must exist, and bytes outside the written range
    // stay as they were.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

uint64_t file_size(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Builds the window from the fixture's text without making a disk file.
std::vector<uint8_t> fixture_bytes(const std::string& name, uint64_t offset, size_t n)
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/cluster/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<ziz_test::ImagePiece> pieces;
    std::string error;
    EXPECT_TRUE(ziz_test::parse_image_fixture(text.str(), pieces, error)) << error;
    std::vector<uint8_t> out(n, 0);
    // Pieces may start before the window or run past it. With offset 544 and n 32, a 64-byte piece
    // at 512 supplies its bytes 32 to 63.
    for (const auto& p : pieces)
        for (size_t i = 0; i < p.bytes.size(); ++i)
            if (p.offset + i >= offset && p.offset + i < offset + n)
                out[p.offset + i - offset] = p.bytes[i];
    return out;
}

void make_copy(const std::string& path, int k, const std::string& au_fixture,
               const std::vector<std::string>& table)
{
    make_disk(path, 17 * kMiB,
              {"zcrv_head_c" + std::to_string(k) + ".hex", au_fixture, "zcrv_vote_dir.hex"});
    // Writes each path with its closing zero at the start of a 512-byte entry; the rest of the
    // entry keeps what the fixtures laid.
    for (size_t i = 0; i < table.size(); ++i) {
        std::vector<uint8_t> entry(table[i].begin(), table[i].end());
        entry.push_back(0);
        write_bytes(path, ZCRV_PATH_TABLE + i * 512, entry);
    }
}

std::vector<std::string> make_copy_set(const std::string& dir, int present,
                                       const std::string& au_fixture, int copies)
{
    ::mkdir(dir.c_str(), 0755);
    std::vector<std::string> paths;
    for (int k = 0; k < copies; ++k)
        paths.push_back(dir + "/c" + std::to_string(k) + ".asm");
    // The table passed on names the absent copies too: present 3 with copies 5 leaves c3.asm and
    // c4.asm named but without files.
    for (int k = 0; k < present; ++k)
        make_copy(paths[k], k, au_fixture, paths);
    return paths;
}

// Needs the set open already. Each group's basic record goes in first, then its header, then its
// endpoint blocks.
void set_up_voting_file(uint16_t groups, uint8_t n_ep)
{
    ASSERT_EQ(vtd3_n_group_set(groups), 0);
    ASSERT_EQ(vtd3_hdr_set_checksum(), 0);
    ASSERT_EQ(vtd3_other_info_init(), 0);
    for (uint16_t g = 0; g < groups; ++g) {
        ASSERT_EQ(vtd3_group_binfo_flush(g, 4, n_ep), 0);
        vtd_group_info rec{};
        ASSERT_EQ(vtd3_group_init(g, &rec, 1), 0);
        ASSERT_EQ(vtd3_group_hdr_flush(&rec), 0);
        for (uint8_t e = 0; e < n_ep; ++e) {
            vtd_blk_info info{};
            info.ep_seq = info.ep_seq2 = e;
            snprintf(info.name, sizeof info.name, "EP%u.%u", g, e);
            ASSERT_EQ(vtd3_blk_info_flush(nullptr, g, e, &info), 0);
        }
    }
}

void drain()
{
    ziz_test::await("the copies' I/O to drain", [] {
        vtd3_sys* sys = vtd3_sys_get();
        os_mutex2_enter(&sys->sys_mutex);
        bool idle = true;
        // The counts are added up under one hold of sys_mutex, so idle describes a single moment
        // for the whole set.
        for (const auto& obj : sys->objs)
            idle = idle && obj.pending == 0;
        os_mutex2_exit(&sys->sys_mutex);
        return idle;
    });
}

// The area moves from 8 MiB in its fixture to 17 MiB here. make_copy ends its file at exactly 17
// MiB, so this write lengthens it by 0x401000 bytes.
void lay_registry(const std::string& path)
{
    write_bytes(path, 17 * 32, fixture_bytes("zcrv_zcr_dir.hex", 17 * 32, 32));
    write_bytes(path, 2 * kMiB + 3584, fixture_bytes("zcrv_zcr_dir.hex", 2 * kMiB + 3584, 512));
    write_bytes(path, 17 * kMiB, fixture_bytes("zcr_v1_4099.hex", 8 * kMiB, 0x401000));
}

void VtdTest::SetUp()
{
    // A subfolder of dir_, so that "../log" still falls inside the temporary folder.
    const std::string run = dir_.file("run");
    ::mkdir(run.c_str(), 0755);
    cwd_ = std::make_unique<ziz_test::ScopedCwd>(run);
}

void VtdTest::TearDown()
{
    // The disks are closed before the settings return to their defaults and the working folder is
    // left.
    vtd3_sys_close();
    vtd_sys_close();
    vtd_set_disk_version_ex(0);
    vtd_asm_head_size_set(VTD_ASM_HEAD_SIZE_DEFAULT);
    cwd_.reset();
}

}  // namespace vtd_test
