/* What the voting-disk tests share: sparse disk files laid from the image
   fixtures, byte views of them, and a fixture that leaves no voting disk
   open and the process-wide disk settings as it found them. */
#ifndef ZIZ_TESTS_CLUSTER_VTD_TEST_UTIL_H
#define ZIZ_TESTS_CLUSTER_VTD_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace vtd_test {

constexpr uint64_t kMiB = 1048576;
/* The voting file on every copy of the engine tests, and the offset of an
   endpoint block's sector in it. */
constexpr uint64_t kFile = 16 * kMiB;
inline uint64_t blk(int g, int e, int sector = 0) { return 8192 + g * 69632 + e * 4096 + sector * 512; }

/* A sparse file of size bytes at path with the fixtures laid into it. */
void make_disk(const std::string& path, uint64_t size, const std::vector<std::string>& fixtures);
std::vector<uint8_t> read_bytes(const std::string& path, uint64_t offset, size_t n);
void write_bytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
uint64_t file_size(const std::string& path);
/* The bytes a fixture lays at offset .. offset + n (zeros in its holes). */
std::vector<uint8_t> fixture_bytes(const std::string& name, uint64_t offset, size_t n);

/* The copies of a set (copy k at dir/c<k>.asm; generation 6 with three
   copies unless another AU header is named), with their path tables naming
   those paths; only the first `present` copies are made. */
std::vector<std::string> make_copy_set(const std::string& dir, int present = 3,
                                       const std::string& au_fixture = "zcrv_au_g6.hex",
                                       int copies = 3);
/* Lays out an open set of the given groups: header, failure versions,
   group headers of type 4 with n_ep endpoints, and every endpoint block. */
void set_up_voting_file(uint16_t groups, uint8_t n_ep);
/* One copy of copy index k with the given AU header fixture and path table. */
void make_copy(const std::string& path, int k, const std::string& au_fixture,
               const std::vector<std::string>& table);

/* Lays the cluster registry onto a copy: its directory entry, and the
   version-1 fixture's area at AU 17. */
void lay_registry(const std::string& path);

/* Waits until no copy has I/O in flight: a write returns once a majority
   took it, and faults set for the next write must not meet the last one. */
void drain();

class VtdTest : public ::testing::Test {
protected:
    /* Runs in a folder of the test's own: binary dumps go to "../log". */
    void SetUp() override;
    void TearDown() override;
    ziz_test::TempDir dir_;
    std::unique_ptr<ziz_test::ScopedCwd> cwd_;
};

}  // namespace vtd_test

#endif
