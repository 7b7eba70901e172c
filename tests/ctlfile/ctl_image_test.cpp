/* The control-file image: a small image against bytes placed by hand, full
   contents built, parsed and built again to the same bytes, the optional
   sections, and the images the parse refuses. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "ctl_test_content.h"
#include "ctlfile/ctl_image.h"
#include "hex_fixture.h"

namespace {

zqtime at(int16_t year, uint8_t month, uint8_t day, uint8_t h, uint8_t m, uint8_t s, int16_t tz)
{
    return ziz_ctltest::time_at(year, month, day, h, m, s, tz);
}

// The two element times differ only in the seconds, so a build or parse that swaps create_time and
// modify_time shows up. In the image kT1 reads ea07 0c 11 0a 14 1e 000000 e001: year 2026 is
// 0x07EA and zone 480 is 0x01E0, low byte first.
const zqtime kT1 = at(2026, 12, 17, 10, 20, 30, 480);
const zqtime kT2 = at(2026, 12, 17, 10, 20, 31, 480);
// The time handed to the parse as the moment of the read. It differs from both kT1 and kT2, so a
// time filled in by the parse can be told from one stored in the image.
const zqtime kNow = at(2027, 1, 2, 3, 4, 5, 0);

// Copies the built image into a vector and frees the builder's buffer, so the tests own plain
// bytes. A failed build is recorded but does not stop the test; image then stays as the builder
// left it.
std::vector<uint8_t> build(const ctl_info* info)
{
    uint8_t* image = nullptr;
    uint32_t len = 0;
    EXPECT_TRUE(ziz_ctlfile::image_build(info, &image, &len));
    // The buffer has to start on a 512-byte boundary, the same block size the image length is
    // rounded to.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image) % 512, 0u);
    std::vector<uint8_t> out(image, image + len);
    free(image);
    return out;
}

// Splits the bytes into header and body as the parse wants them. The size check comes first
// because the subtraction below would wrap for anything shorter than a header. A non-null result
// belongs to the caller and goes back through ctl_info_destory_low.
ctl_info* parse(const std::vector<uint8_t>& image)
{
    if (image.size() < CTL_HDR_SIZE)
        return nullptr;
    return ziz_ctlfile::image_parse("/db/zq.ctl", image.data(), image.data() + CTL_HDR_SIZE,
                                    static_cast<uint32_t>(image.size() - CTL_HDR_SIZE), &kNow);
}

// The body's checksum put right after a change.
void reseal(std::vector<uint8_t>& image)
{
    // The body length is taken from the header, so it must still match the bytes: a case that
    // changes the length itself cannot be resealed. The sum covers the body alone and sits in
    // header byte 134, which is why header changes need no resealing.
    const uint32_t body = zq_get_le32(image.data());
    image[134] = static_cast<uint8_t>(ctl_calc_chksum(0, image.data() + CTL_HDR_SIZE, body));
}

// Appends a zeroed record at the tail of the list and hands it over to info. Callers set further
// fields on the returned pointer; whatever they leave alone stays 0. The name is copied unchecked
// and must fit the record's array.
ctl_ts* add_ts(ctl_info* info, uint16_t id, const char* name)
{
    auto* ts = static_cast<ctl_ts*>(calloc(1, sizeof(ctl_ts)));
    ts->id = id;
    strcpy(ts->name, name);
    ts->create_time = kT1;
    ts->modify_time = kT2;
    // The back link is taken before ts_last moves on. In an empty list it is null, and the next
    // line then sets ts_first instead of a neighbour's next.
    ts->prev = info->ts_last;
    (info->ts_last != nullptr ? info->ts_last->next : info->ts_first) = ts;
    info->ts_last = ts;
    info->n_ts++;
    return ts;
}

ctl_fil* add_fil(ctl_ts* ts, uint32_t id, const char* path, const char* mirror)
{
    auto* f = static_cast<ctl_fil*>(calloc(1, sizeof(ctl_fil)));
    f->id = id;
    strcpy(f->path, path);
    strcpy(f->mirror_path, mirror);
    f->attr_a = 3;
    // Four different bytes, so a value stored in the wrong byte order cannot read back equal.
    f->attr_b = 0x01020304;
    f->attr_c = 9;
    f->attr_d = 1;
    f->create_time = kT1;
    f->modify_time = kT2;
    f->prev = ts->fil_last;
    (ts->fil_last != nullptr ? ts->fil_last->next : ts->fil_first) = f;
    ts->fil_last = f;
    ts->n_fil++;
    return f;
}

// Appends a huge tablespace with the given directories, the first of which becomes directory 0. An
// empty list is allowed and leaves n_path at 0.
ctl_hts* add_hts(ctl_info* info, uint16_t id, const char* name, std::vector<const char*> dirs)
{
    auto* h = static_cast<ctl_hts*>(calloc(1, sizeof(ctl_hts)));
    h->id = id;
    strcpy(h->name, name);
    // The path slots must exist before the loop copies into them, and n_path is set once they are
    // filled.
    EXPECT_TRUE(ziz_ctlfile::hts_paths_alloc(h, static_cast<uint16_t>(dirs.size())));
    for (size_t i = 0; i < dirs.size(); i++)
        strcpy(h->paths[i], dirs[i]);
    h->n_path = static_cast<uint16_t>(dirs.size());
    h->flag = 1;
    h->create_time = kT1;
    h->modify_time = kT2;
    h->prev = info->hts_last;
    (info->hts_last != nullptr ? info->hts_last->next : info->hts_first) = h;
    info->hts_last = h;
    info->n_hts++;
    return h;
}

ctl_info* small_content() { return ziz_ctltest::small_content(kT1, kT2); }

// Content that touches the optional parts: files with and without a mirror, an extension, a huge
// path, several directories and DFS attributes. The next ids lie above the ones in use, 70 over 65
// and 12 over 11, as the parse refuses a next tablespace id that is not above the largest counted
// one.
ctl_info* full_content()
{
    ctl_info* info = small_content();
    info->next_tsid = 70;
    info->next_htsid = 12;
    info->hpc_node = 2;
    ctl_ts* main = info->ts_first;
    add_fil(main, 0, "/db/MAIN.ZQF", "");
    add_fil(main, 1, "/db/MAIN1.ZQF", "/mirror/MAIN1.ZQF");
    ctl_ts* ext = add_ts(info, 65, "EXT");
    strcpy(ext->text2, "second");
    strcpy(ext->ext_text, "extension");
    ext->ext_len = 5;
    memcpy(ext->ext_data, "\x01\x02\x03\x04\x05", 5);
    ext->node_seq = 3;
    ext->attr1 = 0x1234;
    ext->attr2 = 7;
    ext->huge_size_flag = 1;
    ext->attr3 = 0x55;
    ext->attr4 = 6;
    ext->state = 2;
    add_fil(ext, 0, "/db/EXT.ZQF", "/mirror/EXT.ZQF");
    // A list of one is linked by hand: first and last both point at the element and the count must
    // agree with them.
    auto* hp = static_cast<ctl_huge_path*>(calloc(1, sizeof(ctl_huge_path)));
    strcpy(hp->path, "/db/HUGE/EXT");
    hp->create_time = kT1;
    hp->modify_time = kT2;
    ext->hp_first = ext->hp_last = hp;
    ext->n_huge_path = 1;
    add_ts(info, 65520, "BEYOND"); // above the ids that count for max_tsid
    // Directory 0 is part of the record itself; the second and third go to the extra-directory
    // section, which this entry therefore brings into the image.
    add_hts(info, 10, "HTS1", {"/db/hts1", "/db/hts1b", "/db/hts1c"});
    ctl_hts* dfs = add_hts(info, 11, "HTS2", {"$/dfs/hts2"});
    dfs->dfs_attr1 = 0x0A0B;
    dfs->dfs_attr2 = 0x01020304;
    return info;
}

TEST(CtlImageTest, OneTablespaceByteForByte)
{
    ctl_info* info = small_content();
    // 2048 bytes of header plus one body block. The tablespace record takes 288 bytes and its two
    // 12-byte times end at 312, which rounds up to 512.
    EXPECT_EQ(ctl_info_len_calc(info), 2560u);
    const std::vector<uint8_t> image = build(info);
    ctl_info_destory_low(info);
    // The checksum 0e can be followed by hand: 04 with the letters of MAIN gives 0f, and the two
    // times cancel out except for the seconds, 1e XOR 1f = 01, so 0f XOR 01 = 0e.
    std::vector<ziz_test::ImagePiece> pieces;
    std::string error;
    ASSERT_TRUE(ziz_test::parse_image_fixture(R"(
        @0    00020000                         # body_len 512
        @4    5a514442                         # ZQDB
        @132  0100 0e                          # one tablespace, XOR of the body
        @135  01000000 44332211 07000000 0b000700 05000000  # mode, oguid, versions, sguid
        @155  0500 00000000 aa 20010000        # next id, hpc_node, times at 288
        @166  03000000 0200000000000000        # pseg_version, start-ups
        @178  ea070c110a141e000000e001         # last start-up, 12-byte layout
        @190  09000000 01000000                # aux_version, rpkg_level
        @256  0000 20010000 0000 01 1f 38010000  # no huge tablespaces, sections at 288/312
        @2048 04000000 0000 4d41494e           # tablespace 4, state 0, MAIN
        @2336 ea070c110a141e000000e001 ea070c110a141f000000e001  # its two times
    )", pieces, error)) << error;
    // Starting from zeros makes the comparison cover the gaps too: a byte the fixture does not
    // list has to be 0 in the built image.
    std::vector<uint8_t> want(2560, 0);
    for (const auto& p : pieces)
        std::copy(p.bytes.begin(), p.bytes.end(), want.begin() + p.offset);
    EXPECT_EQ(image, want);
    // Byte 264 is 01 and byte 265 is 1f, read here as one little-endian number.
    EXPECT_EQ(zq_get_le16(&image[264]), 0x1F01u);

    ctl_info* back = parse(image);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->db_name, "ZQDB");
    EXPECT_EQ(back->db_version, 0x7000Bu);
    EXPECT_EQ(back->n_ts, 1u);
    EXPECT_EQ(back->max_tsid, 4u);
    EXPECT_EQ(back->time_flag, 0xAAu);
    EXPECT_EQ(back->mdir_flag, 0x1Fu);
    EXPECT_EQ(back->n_copy, 1u);
    EXPECT_EQ(memcmp(&back->ts_first->modify_time, &kT2, sizeof kT2), 0);
    EXPECT_EQ(build(back), image);
    ctl_info_destory_low(back);
}

TEST(CtlImageTest, FullContentBuiltParsedAndBuiltAgain)
{
    ctl_info* info = full_content();
    const std::vector<uint8_t> image = build(info);
    // The bound counts each element's share (DFS attributes always), in
    // blocks of 512.
    const uint32_t bound = ctl_info_len_calc(info);
    // The two bounds together leave less than one block between the calculated length and the real
    // one, so the calculation may not fall short nor waste a whole block.
    EXPECT_LE(image.size(), bound);
    EXPECT_GT(image.size() + 512, bound);
    EXPECT_EQ(image.size() % 512, 0u);
    ctl_info_destory_low(info);
    ctl_info* back = parse(image);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(build(back), image);
    EXPECT_EQ(back->n_ts, 3u);
    // The largest id is 65520, but BEYOND is above the range that counts, so EXT's 65 is the
    // maximum. BEYOND is still one of the three tablespaces.
    EXPECT_EQ(back->max_tsid, 65u);
    EXPECT_EQ(back->max_n_file, 2u);
    const ctl_ts* main = back->ts_first;
    EXPECT_STREQ(main->fil_first->mirror_path, "");
    EXPECT_STREQ(main->fil_last->mirror_path, "/mirror/MAIN1.ZQF");
    EXPECT_EQ(main->fil_last->attr_b, 0x01020304u);
    const ctl_ts* ext = main->next;
    EXPECT_STREQ(ext->ext_text, "extension");
    EXPECT_EQ(ext->ext_len, 5u);
    EXPECT_EQ(ext->attr1, 0x1234u);
    EXPECT_STREQ(ext->hp_first->path, "/db/HUGE/EXT");
    const ctl_hts* h = back->hts_first;
    ASSERT_EQ(h->n_path, 3u);
    EXPECT_STREQ(h->paths[2], "/db/hts1c");
    EXPECT_EQ(h->next->dfs_attr2, 0x01020304u);
    EXPECT_EQ(h->next->n_path, 1u);
    ctl_info_destory_low(back);
}

TEST(CtlImageTest, OptionalSectionsAndDerivedValues)
{
    ctl_info* info = full_content();
    const std::vector<uint8_t> image = build(info);
    ctl_info_destory_low(info);
    // Without the time section every element gets the time of the read.
    std::vector<uint8_t> img = image;
    // Byte 161 is the time flag. It lies in the header, outside the checksum, so the image needs
    // no resealing.
    img[161] = 0;
    ctl_info* back = parse(img);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(&back->ts_first->create_time, &kNow, sizeof kNow), 0);
    EXPECT_EQ(memcmp(&back->hts_last->modify_time, &kNow, sizeof kNow), 0);
    EXPECT_EQ(memcmp(&back->ts_first->fil_last->modify_time, &kNow, sizeof kNow), 0);
    ctl_info_destory_low(back);
    // Without the extra-directory section: one directory each.
    img = image;
    img[265] = 0;
    back = parse(img);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->hts_first->n_path, 1u);
    EXPECT_STREQ(back->hts_first->paths[0], "/db/hts1");
    ctl_info_destory_low(back);
    // next_tsid 0 becomes one above the largest id that counts.
    img = image;
    // The next id takes two bytes, and both must be 0 for the value to be derived: 65 is the
    // largest counted id, so the result is 66.
    img[155] = img[156] = 0;
    back = parse(img);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->next_tsid, 66u);
    ctl_info_destory_low(back);
    // An extension of length 0 holds 148 bytes.
    info = small_content();
    strcpy(info->ts_first->ext_text, "X");
    info->ts_first->ext_len = CTL_EXT_MAX;
    img = build(info);
    ctl_info_destory_low(info);
    // The length byte of the extension, 267 bytes into the first tablespace record. This is a body
    // byte, so without the new checksum the parse would refuse the image for that reason instead.
    img[2048 + 267] = 0;
    reseal(img);
    back = parse(img);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ts_first->ext_len, 148u);
    ctl_info_destory_low(back);
    // One more than the 148 bytes an extension holds; the checksum is right, so the length alone
    // causes the refusal.
    img[2048 + 267] = 149;
    reseal(img);
    EXPECT_EQ(parse(img), nullptr);
    // A huge tablespace without directories is stored with an empty
    // directory 0 and reads back with that one directory.
    info = small_content();
    add_hts(info, 3, "BARE", {});
    img = build(info);
    EXPECT_LE(img.size(), ctl_info_len_calc(info));
    ctl_info_destory_low(info);
    back = parse(img);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->n_hts, 1u);
    EXPECT_EQ(back->hts_first->n_path, 1u);
    EXPECT_STREQ(back->hts_first->paths[0], "");
    EXPECT_STREQ(back->hts_first->name, "BARE");
    ctl_info_destory_low(back);
    // A count wider than its field in the image is never written.
    info = small_content();
    // Only the count is changed, no elements are added. 256 needs nine bits, and cut to a byte it
    // would read as 0.
    info->ts_first->n_huge_path = 256;
    uint8_t* refused = nullptr;
    uint32_t refused_len = 0;
    EXPECT_FALSE(ziz_ctlfile::image_build(info, &refused, &refused_len));
    EXPECT_EQ(refused, nullptr);
    // The count must match the empty list again before the content is freed.
    info->ts_first->n_huge_path = 0;
    ctl_info_destory_low(info);
    // The checksum of zero bytes.
    const std::vector<uint8_t> zeros(4096, 0);
    EXPECT_EQ(ctl_calc_chksum(0, zeros.data(), 4096), 0);
    // Over no bytes the sum is the starting value, which lets a caller carry it from one piece to
    // the next.
    EXPECT_EQ(ctl_calc_chksum(0x5A, zeros.data(), 0), 0x5A);
}

TEST(CtlImageTest, DamagedImagesAreRefused)
{
    ctl_info* info = full_content();
    const std::vector<uint8_t> image = build(info);
    ctl_info_destory_low(info);
    // Offsets stored in the header count from the start of the body, so the cases add 2048 to
    // reach the bytes. ts_len is where the huge tablespaces begin, mdir where the extra
    // directories do.
    const uint32_t ts_len = zq_get_le32(&image[258]);
    const uint32_t mdir = zq_get_le32(&image[266]);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        // True for changes inside the body: the checksum is put right so that the check the case
        // is about does the refusing. Header changes leave it false. The next id of 65 equals the
        // largest counted id, and 40 tablespaces are announced where three have records.
        bool seal;
    } cases[] = {
        {"body length 0", [](auto& b) { zq_put_le32(b.data(), 0); }, false},
        {"body over 64 MiB", [](auto& b) { zq_put_le32(b.data(), CTL_BODY_MAX + 512); }, false},
        {"body longer than the bytes", [](auto& b) { zq_put_le32(b.data(), zq_get_le32(b.data()) + 512); },
            false},
        {"no tablespaces", [](auto& b) { zq_put_le16(&b[132], 0); }, false},
        {"global version 0", [](auto& b) { zq_put_le32(&b[143], 0); }, false},
        {"db version 0", [](auto& b) { zq_put_le32(&b[147], 0); }, false},
        {"server mode 3", [](auto& b) { zq_put_le32(&b[135], 3); }, false},
        {"checksum", [](auto& b) { b[134] ^= 1; }, false},
        {"next id at the largest", [](auto& b) { zq_put_le16(&b[155], 65); }, false},
        {"more tablespaces than records", [](auto& b) { zq_put_le16(&b[132], 40); }, false},
        {"time section past the end", [](auto& b) { zq_put_le32(&b[162], zq_get_le32(b.data()) - 4); },
            false},
        {"huge name over 128", [ts_len](auto& b) { zq_put_le16(&b[2048 + ts_len + 2], 129); }, true},
        {"directory over 256", [ts_len](auto& b) { zq_put_le16(&b[2048 + ts_len + 8], 257); }, true},
        {"65535 extra directories", [mdir](auto& b) { zq_put_le16(&b[2048 + mdir], 0xFFFF); }, true},
        {"mirror past the end", [](auto& b) {
             // The body holds MAIN's record of 288 bytes, then its first file record of 284; 269
             // bytes into the second one lies the mirror's position. The new value is still inside
             // the body, but only 100 bytes before its end, too few for the mirror stored there.
             zq_put_le32(&b[2048 + 288 + 284 + 269], zq_get_le32(b.data()) - 100);
         }, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> img = image;
        c.change(img);
        if (c.seal)
            reseal(img);
        EXPECT_EQ(parse(img), nullptr) << c.what;
    }
    // Cut anywhere inside the body.
    for (size_t cut = CTL_HDR_SIZE; cut < image.size(); cut += 97) {
        std::vector<uint8_t> img(image.begin(), image.begin() + cut);
        EXPECT_EQ(parse(img), nullptr) << cut;
    }
}

} // namespace
