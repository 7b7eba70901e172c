/* The ZPC parameter image and the session-allocation message: the index
   encoding against hand-typed bytes, names found when numbers differ,
   images taken over and checked, bodies refused whole when short or
   garbled, the halts on values the receiver cannot take, and session
   values carried in both forms. */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hex_fixture.h"
#include "log_capture.h"
#include "paramfiles/ini_sync_msg.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/ini_zpc_msg.h"
#include "paramfiles_fixture.h"
#include "temp_dir.h"
#include "text_table.h"
#include "params/ini_sess.h"

namespace ziz_test {
namespace {

/* A memory object over the process heap that frees what it handed out. */
struct CountingAlloc {
    // The alloc callback finds its owner through obj.target, so a CountingAlloc has to stay at the
    // address where it was built.
    rt_memobj obj{};
    // Owns the memory handed out. Pointers obtained through obj, such as the session number list,
    // die with this object.
    std::vector<std::unique_ptr<char[]>> blocks;
    CountingAlloc()
    {
        obj.target = this;
        obj.alloc = [](mem_ctx*, void* t, uint64_t n, const char*, uint32_t) -> void* {
            auto* self = static_cast<CountingAlloc*>(t);
            // make_unique zeroes the block, so callers get cleared memory whatever size they ask
            // for.
            self->blocks.push_back(std::make_unique<char[]>(n));
            return self->blocks.back().get();
        };
    }
};

// sess_ plays the session's own parameter record, and image() the bytes a master would send. Tests
// change the live record, build an image, change the record again and decode, so that what the
// image carried can be told from what was there.
class ZpcMsgTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        sess_ = std::make_unique<ini_info>();
        // A raw copy: pointer members such as load_table keep pointing where the global record's
        // pointers do, not into this copy.
        memcpy(sess_.get(), &global_ini_info, sizeof(ini_info));
    }
    // Measures, then writes into a buffer of just that size. A measuring and a writing pass that
    // disagree fail here, in every test that builds an image.
    std::vector<uint8_t> image()
    {
        std::vector<uint8_t> buf(ini_zpc_encode_len(&env_));
        EXPECT_EQ(ini_zpc_encode(&env_, buf.data(), static_cast<uint32_t>(buf.size())), buf.size());
        return buf;
    }
    std::unique_ptr<ini_info> sess_;
};

// Layout: the number as a little-endian u32, the name with its terminator, then a type byte.
// BUFFER is 23, so 17 00 00 00, six letters, 00 and the type make 12 bytes. Type 255 means that no
// type byte is written, so UNDO_RETENTION takes 4 + 14 + 1 = 19.
TEST_F(ZpcMsgTest, IndexEncodingBytes)
{
    struct Case {
        uint32_t number;
        uint8_t type;
        const char* bytes;
    } cases[] = {
        {INI_PARA_BUFFER, 0, "17000000 425546464552 00 00"},
        {INI_PARA_UNDO_RETENTION, 255, "bd010000 554e444f5f524554454e54494f4e 00"},
        {5000, 2, "88130000 00 02"}, // no such row: the empty name
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> want = hex_bytes(c.bytes);
        EXPECT_EQ(ini_index_encode_len(c.number, c.type), want.size());
        // Four spare bytes of 0xEE stand behind the expected end; the first of them shows an
        // encoder that writes one byte too many.
        std::vector<uint8_t> buf(want.size() + 4, 0xEE);
        EXPECT_EQ(ini_index_encode(buf.data(), c.number, c.type), want.size());
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + want.size()), want);
        EXPECT_EQ(buf[want.size()], 0xEE);
    }
}

// The name decides and the number is a mere hint: BUFFER is found with 9 or with 2000 in front,
// and in lower case. A type that does not fit the parameter comes back as 255.
TEST_F(ZpcMsgTest, IndexDecodingFindsTheParameterByName)
{
    LogCapture log;
    struct Case {
        const char* bytes;
        bool with_type;
        int32_t number;
        uint8_t type;
        // Bytes read. An unknown name still consumes its 12, so the caller can step over it;
        // without a type pointer the type byte is left unread and the count is 11.
        uint32_t consumed;
    } cases[] = {
        {"17000000 425546464552 00 00", true, INI_PARA_BUFFER, 0, 12},
        {"09000000 425546464552 00 00", true, INI_PARA_BUFFER, 0, 12},  // number differs
        {"d0070000 627566666572 00 00", true, INI_PARA_BUFFER, 0, 12},  // above 1079, any case
        {"17000000 425546464552 00 02", true, INI_PARA_BUFFER, 255, 12}, // a text for a number
        {"17000000 425546464552 00 09", true, INI_PARA_BUFFER, 255, 12}, // no such type
        {"17000000 425546464552 00 02", false, INI_PARA_BUFFER, 0, 11},
        {"17000000 4e4f5f53554348 00 00", true, -1, 0, 12},              // NO_SUCH: unknown
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf = hex_bytes(c.bytes);
        // This decoder is given no length, so the zero padding keeps its reads inside the vector
        // and ends a name that lacks its terminator.
        buf.resize(buf.size() + 300, 0);
        int32_t number = -7;
        uint8_t type = 77;
        const uint32_t used = ini_index_decode_ex(buf.data(), &number, c.with_type ? &type : nullptr,
                                                  "unit");
        EXPECT_EQ(number, c.number) << c.bytes;
        EXPECT_EQ(used, c.consumed) << c.bytes;
        // For an unknown name there is no parameter whose type could be compared.
        if (c.with_type && c.number >= 0) {
            EXPECT_EQ(type, c.type) << c.bytes;
        }
    }
    EXPECT_EQ(log.lines_with("INI[NO_SUCH] from mp can not found for unit!").size(), 1u);
    // Only the known type of the other kind is reported.
    EXPECT_EQ(log.lines_with("INI[BUFFER] is mismatch with mp for unit! mp_type:int, self_type:int.")
                  .size(), 1u);
}

TEST_F(ZpcMsgTest, ImageTakenOverAndChecked)
{
    set_live(INI_PARA_LENGTH_IN_CHAR, 1);
    set_live(INI_PARA_PARALLEL_POLICY, 2);
    set_live_double(INI_PARA_UNDO_RETENTION, 300.5);
    set_live_text(INI_PARA_ALLOWED_CLIENT_VERSIONS, "V7");
    // Taken while the master's values are live; everything below compares against these bytes.
    const std::vector<uint8_t> img = image();
    // The count, then the first entry: its length, the index encoding with
    // the row's kind, the value.
    const std::vector<uint8_t> head =
        hex_bytes("3a00 1a00 8b020000 4c454e4754485f494e5f43484152 00 00 01000000");
    // Must hold before the next line takes that many bytes from the image. The head reads: 0x3a =
    // 58 entries, then a first entry of 0x1a = 26 bytes, made of 2 for the length, 4 for the
    // number, 15 for the name, 1 for the type and 4 for the value.
    ASSERT_GE(img.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(img.begin(), img.begin() + head.size()), head);
    std::vector<ziz_paramfiles::WireEntry> entries;
    size_t used = 0;
    ASSERT_TRUE(ziz_paramfiles::zpc_image_parse(img.data(), img.size(), &entries, &used));
    EXPECT_EQ(used, img.size());
    ASSERT_EQ(entries.size(), 58u);
    EXPECT_EQ(entries.back().number, INI_PARA_ELOG_ERR_ARR);
    EXPECT_EQ(entries.back().type, 2u);
    // Parsing and writing again must give the same bytes, so the parsed entries lose nothing of
    // the image.
    EXPECT_EQ(ziz_paramfiles::zpc_image_write(entries), img);

    // An instance with other values takes the master's over.
    set_live(INI_PARA_PARALLEL_POLICY, 0);
    set_live_double(INI_PARA_UNDO_RETENTION, 90.0);
    set_live_text(INI_PARA_ALLOWED_CLIENT_VERSIONS, "OLD");
    EXPECT_EQ(ini_zpc_decode(&env_, img.data()), img.size());
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_PARALLEL_POLICY), 2u);
    EXPECT_DOUBLE_EQ(ini_get_double_value(nullptr, INI_PARA_UNDO_RETENTION), 300.5);
    EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_ALLOWED_CLIENT_VERSIONS), "V7");
    // The checking variant compares instead of storing. It passes here because the decode above
    // has just made the live values equal to the image.
    EXPECT_EQ(ini_zpc_decode_and_check(&env_, img.data()), img.size());
    EXPECT_EQ(ini_zpc_decode_and_check_ex(&env_, img.data(), img.size()),
              static_cast<int32_t>(img.size()));
    // An empty image.
    const std::vector<uint8_t> empty = hex_bytes("0000");
    // A count of zero is a complete image: its two bytes are consumed and no entry is looked for.
    EXPECT_EQ(ini_zpc_decode(&env_, empty.data()), 2u);
    EXPECT_EQ(ini_zpc_decode_and_check(&env_, empty.data()), 2u);
}

/* An instance that holds the table's defaults sends the image that a
   Python struct writer makes from the field tables. */
TEST_F(ZpcMsgTest, ImageOfTheDefaultsAsAnIndependentWriterMakesIt)
{
    const std::vector<uint8_t> want =
        hex_bytes(read_file(source_root() + "/tests/fixtures/paramfiles/zpc_image_defaults.hex"));
    // An empty fixture is reported as such, before the byte comparison.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(image(), want);
}

// The image carries PARALLEL_POLICY 2 while the live value is put to 0, so a decoder that stored
// entries before it had checked the whole body would leave a 2 for the last expectation to find.
TEST_F(ZpcMsgTest, ShortOrGarbledImageChangesNothing)
{
    set_live(INI_PARA_PARALLEL_POLICY, 2);
    const std::vector<uint8_t> img = image();
    set_live(INI_PARA_PARALLEL_POLICY, 0);
    // Tries every cut from an empty body to one byte short. The vector is made as long as the cut,
    // so a read past the end leaves its storage and does not land on the rest of the image.
    for (size_t cut = 0; cut < img.size(); cut++) {
        std::vector<uint8_t> shorter(img.begin(), img.begin() + cut);
        EXPECT_EQ(ini_zpc_decode_ex(&env_, shorter.data(), static_cast<uint32_t>(cut)), -6006)
            << cut;
    }
    std::vector<uint8_t> bad = img;
    // Bytes 2 and 3 hold the first entry's length, right behind the two-byte count. The length
    // includes itself, so 1 is impossible and would not carry the walk past its own field.
    bad[2] = 1; // an entry length below its own two bytes
    bad[3] = 0;
    EXPECT_EQ(ini_zpc_decode_ex(&env_, bad.data(), static_cast<uint32_t>(bad.size())), -6006);
    bad = img;
    // 27 where the entry has 26: the value would then be five bytes long, which no integer is.
    bad[2] = 0x1b; // one byte longer than its value: the value no longer fits
    EXPECT_EQ(ini_zpc_decode_ex(&env_, bad.data(), static_cast<uint32_t>(bad.size())), -6006);
    bad = img;
    bad[0] = 59; // one entry more than there are
    EXPECT_EQ(ini_zpc_decode_ex(&env_, bad.data(), static_cast<uint32_t>(bad.size())), -6006);
    // One entry whose integer has two bytes: its u32 would be read past the
    // entry and the image.
    const std::vector<uint8_t> short_int =
        hex_bytes("0100 1900 48010000 504152414c4c454c5f504f4c494359 00 00 0300");
    // The entry's length of 25 is consistent with its content, 2 + 4 + 16 + 1 + 2, so it is the
    // size of the value that must be tested against the type.
    EXPECT_EQ(ini_zpc_decode_ex(&env_, short_int.data(), static_cast<uint32_t>(short_int.size())), -6006);
    EXPECT_EQ(ini_zpc_decode_and_check_ex(&env_, short_int.data(), static_cast<uint32_t>(short_int.size())),
              -6006);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_PARALLEL_POLICY), 0u);
}

TEST_F(ZpcMsgTest, UnknownNameSkippedAndTheWalkGoesOn)
{
    LogCapture log;
    // The unknown entry carries 0x17, the number of BUFFER. If the decoder fell back on the number
    // when the name is missing, BUFFER would become 7, yet it must stay 8000.
    const std::vector<uint8_t> img = hex_bytes(R"(
        0200
        1800 17000000 4e4f5f535543485f50415241 00 00 07000000   # NO_SUCH_PARA = 7
        1b00 48010000 504152414c4c454c5f504f4c494359 00 00 03000000  # PARALLEL_POLICY = 3
    )");
    // The skipped entry counts as consumed, so the result is the full size and the entry behind it
    // is applied.
    EXPECT_EQ(ini_zpc_decode_ex(&env_, img.data(), static_cast<uint32_t>(img.size())),
              static_cast<int32_t>(img.size()));
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_PARALLEL_POLICY), 3u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_BUFFER), 8000u);
    EXPECT_EQ(log.lines_with("INI[NO_SUCH_PARA] from mp can not found for ini_single_decode!").size(),
              1u);
}

// A well-formed body with an unacceptable value is not answered with -6006: the receiver halts.
// Storing halts on a wrong type or a value out of range, and checking halts on a value that
// differs from the live one.
TEST_F(ZpcMsgTest, ValuesTheReceiverCannotTakeStopIt)
{
    struct Case {
        const char* what;
        const char* bytes;
        bool check;
        const char* halt;
    } cases[] = {
        {"a text for a number", "0100 1900 48010000 504152414c4c454c5f504f4c494359 00 02 4100",
            false, "ini_single_decode set fail!"},
        {"out of range", "0100 1b00 48010000 504152414c4c454c5f504f4c494359 00 00 ff000000", false,
            "ini_single_decode set fail!"},
        {"a different value", "0100 1b00 48010000 504152414c4c454c5f504f4c494359 00 00 05000000",
            true, "ini_single_decode_and_check check fail!"},
        {"ZPC_2PC off in more than its low bits", "0100 1300 cf020000 5a50435f325043 00 00 06000000",
            true, "ini_single_decode_and_check check fail!"},
    };
    set_live(INI_PARA_PARALLEL_POLICY, 1);
    // 13 is 1101 in binary and its low three bits are 101. A received 5 matches them and passes
    // although 13 and 5 differ; a received 6 is 110 and halts.
    set_live(INI_PARA_ZPC_2PC, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each row, so a halt text logged by an earlier one cannot satisfy this
        // one.
        LogCapture log;
        const std::vector<uint8_t> img = hex_bytes(c.bytes);
        log.expect_halt(
            [&] {
                if (c.check)
                    ini_zpc_decode_and_check_ex(&env_, img.data(), static_cast<uint32_t>(img.size()));
                else
                    ini_zpc_decode_ex(&env_, img.data(), static_cast<uint32_t>(img.size()));
            },
            c.halt);
    }
    // The low three bits of ZPC_2PC are enough for the check.
    const std::vector<uint8_t> low = hex_bytes("0100 1300 cf020000 5a50435f325043 00 00 05000000");
    EXPECT_EQ(ini_zpc_decode_and_check_ex(&env_, low.data(), static_cast<uint32_t>(low.size())),
              static_cast<int32_t>(low.size()));
}

TEST_F(ZpcMsgTest, SessionValuesTravelWithTheAllocation)
{
    uint32_t count = 0;
    CountingAlloc mem;
    // The list is allocated from mem, which therefore has to outlive its use below.
    uint32_t* numbers = ini_esess_arr_init(&env_, &mem.obj, &count);
    ASSERT_NE(numbers, nullptr);
    uint32_t want = 0;
    // Counts the session parameters independently over the numbers 0 to 1079 and compares with
    // what the list builder reported.
    for (uint32_t n = 0; n < 1080; n++)
        want += ini_is_sess_para(n) != 0 ? 1 : 0;
    EXPECT_EQ(count, want);
    EXPECT_EQ(numbers[0], INI_PARA_SORT_BUF_SIZE);

    // An empty list: the head alone.
    std::vector<uint8_t> buf(64, 0xEE);
    // A message is appended at the caller's offset, which then moves behind it: 4 + 12 = 16. The
    // 12-byte head holds the total length, the form (1 for named) and the entry count, each as a
    // u32.
    uint32_t offset = 4;
    EXPECT_EQ(ini_esess_alloc_msg_encode_len(&env_, sess_.get(), numbers, 0, 1), 12u);
    EXPECT_EQ(ini_esess_alloc_msg_encode(&env_, buf.data(), 64, &offset, sess_.get(), numbers, 0, 1), 0);
    EXPECT_EQ(offset, 16u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 4, buf.begin() + 16),
              hex_bytes("0c000000 01000000 00000000"));

    // The whole list, named, onto a fresh session.
    ini_set_sess_value(&env_, sess_.get(), INI_PARA_SORT_BUF_SIZE, 77);
    ini_set_sess_value_double(&env_, sess_.get(), INI_PARA_LPQ_MOTION_FACTOR, 12.25);
    ini_set_sess_value_string(sess_.get(), INI_PARA_SQLTUNE_CATEGORY, "TUNED");
    {
        // One byte left after the first entry: no room, and nothing written
        // past the size.
        const uint32_t two[] = {INI_PARA_SORT_BUF_SIZE, INI_PARA_LPQ_MOTION_FACTOR};
        // Room for a one-entry message and one byte more, while two entries are to be written. The
        // encoder has to notice it at the second entry, after the first has fitted.
        const uint32_t size = ini_esess_alloc_msg_encode_len(&env_, sess_.get(), two, 1, 0) + 1;
        std::vector<uint8_t> tight(size + 16, 0xEE);
        uint32_t at = 0;
        EXPECT_EQ(ini_esess_alloc_msg_encode(&env_, tight.data(), size, &at, sess_.get(), two, 2, 0),
                  INI_MSG_NO_ROOM);
        // A failed encode leaves the offset alone, so the caller can retry with a larger buffer
        // from the same place.
        EXPECT_EQ(at, 0u);
        EXPECT_EQ(std::vector<uint8_t>(tight.begin() + size, tight.end()), std::vector<uint8_t>(16, 0xEE));
    }
    for (int32_t named : {1, 0}) {
        SCOPED_TRACE(named);
        const uint32_t len = ini_esess_alloc_msg_encode_len(&env_, sess_.get(), numbers, count, named);
        // The message goes in at offset 8, so that code which mistakes offsets for positions
        // inside the message is caught.
        std::vector<uint8_t> msg(len + 8, 0xEE);
        uint32_t at = 8;
        ASSERT_EQ(ini_esess_alloc_msg_encode(&env_, msg.data(), static_cast<uint32_t>(msg.size()), &at,
                                             sess_.get(), numbers, count, named), 0);
        EXPECT_EQ(at, len + 8);
        if (named == 0) { // only the three values that differ from the defaults
            // Low byte of the entry count: 8 bytes of offset, 4 of total length and 4 of form lie
            // before it.
            EXPECT_EQ(msg[16], 3u);
        }
        auto other = std::make_unique<ini_info>();
        // Both session records begin as byte copies of the global one. That lets the memcmp below
        // compare them raw, from the field of parameter 38 (SORT_BUF_SIZE, the first in the list)
        // to the end of the struct.
        memcpy(other.get(), &global_ini_info, sizeof(ini_info));
        // 5 is neither the value sent nor the one in the copied record, so a decode that left the
        // field alone would be seen.
        ini_set_sess_value(&env_, other.get(), INI_PARA_SORT_BUF_SIZE, 5); // reset first
        uint32_t read = 8;
        ASSERT_EQ(ini_esess_alloc_msg_decode(&env_, msg.data(), &read, other.get(), 1), 0);
        EXPECT_EQ(read, len + 8);
        EXPECT_EQ(ini_get_sess_value(other.get(), INI_PARA_SORT_BUF_SIZE), 77u);
        EXPECT_DOUBLE_EQ(ini_get_sess_value_double(other.get(), INI_PARA_LPQ_MOTION_FACTOR), 12.25);
        EXPECT_STREQ(ini_get_sess_value_string(other.get(), INI_PARA_SQLTUNE_CATEGORY), "TUNED");
        // The session part is whole again.
        EXPECT_EQ(memcmp(reinterpret_cast<char*>(other.get()) + zqini_alter_array_1[38].position,
                      reinterpret_cast<char*>(sess_.get()) + zqini_alter_array_1[38].position,
                      sizeof(ini_info) - zqini_alter_array_1[38].position),
                  0);

        // Parsed and written back byte for byte.
        std::vector<ziz_paramfiles::WireEntry> entries;
        uint32_t form = 9;
        uint32_t total = 0;
        // The parser gets the message without the 8 bytes in front, unlike the decoder, which
        // takes the buffer's start and an offset.
        ASSERT_TRUE(ziz_paramfiles::esess_msg_parse(msg.data() + 8, len, &entries, &form, &total));
        EXPECT_EQ(form, static_cast<uint32_t>(named));
        EXPECT_EQ(ziz_paramfiles::esess_msg_write(entries, form),
                  std::vector<uint8_t>(msg.begin() + 8, msg.begin() + 8 + len));

        // Cut short: refused, nothing changed, the offset where it was.
        ini_set_sess_value(&env_, other.get(), INI_PARA_SORT_BUF_SIZE, 5);
        read = 8;
        // The size counts from the start of the buffer, not from the offset: the message ends at
        // len + 8, so len + 7 cuts off its last byte.
        EXPECT_EQ(ini_esess_alloc_msg_decode_ex(&env_, msg.data(), len + 7, &read, other.get(), 1),
                  -6006);
        EXPECT_EQ(read, 8u);
        EXPECT_EQ(ini_get_sess_value(other.get(), INI_PARA_SORT_BUF_SIZE), 5u);
    }
    // A numbered message for a peer of another version: not applied, the
    // offset after it.
    const uint32_t len = ini_esess_alloc_msg_encode_len(&env_, sess_.get(), numbers, count, 0);
    std::vector<uint8_t> msg(len);
    uint32_t at = 0;
    ini_esess_alloc_msg_encode(&env_, msg.data(), len, &at, sess_.get(), numbers, count, 0);
    auto other = std::make_unique<ini_info>();
    memcpy(other.get(), &global_ini_info, sizeof(ini_info));
    uint32_t read = 0;
    // The last argument is 0 here, where the calls above pass 1. The numbered form is then refused
    // with -3923, but the offset still moves past the message so that the caller can read on.
    EXPECT_EQ(ini_esess_alloc_msg_decode(&env_, msg.data(), &read, other.get(), 0), -3923);
    EXPECT_EQ(read, len);
    EXPECT_NE(ini_get_sess_value(other.get(), INI_PARA_SORT_BUF_SIZE), 77u);
}

// The encoders take the buffer's size and test it themselves, because a value can grow between
// measuring and writing. Image and MPP check message answer 0 when they do not fit, the session
// message -523.
TEST_F(ZpcMsgTest, EncodersRefuseWhatNoLongerFitsTheirBuffer)
{
    // True if the bytes from the given index on still hold the 0xEE fill.
    auto untouched = [](const std::vector<uint8_t>& b, size_t from) {
        return std::all_of(b.begin() + static_cast<long>(from), b.end(), [](uint8_t c) { return c == 0xEE; });
    };
    // The image is measured, then a text grows before it is written.
    set_live_text(INI_PARA_ELOG_ERR_ARR, "");
    const uint32_t len = ini_zpc_encode_len(&env_);
    set_live_text(INI_PARA_ELOG_ERR_ARR, "-501,-502,-503");
    std::vector<uint8_t> buf(len + 32, 0xEE);
    EXPECT_EQ(ini_zpc_encode(&env_, buf.data(), len), 0u);
    // What lies below len may have been written in part; the promise tested here concerns the
    // bytes behind the stated size.
    EXPECT_TRUE(untouched(buf, len));
    EXPECT_EQ(ini_zpc_encode(&env_, buf.data(), len + 32), ini_zpc_encode_len(&env_));
    set_live_text(INI_PARA_ELOG_ERR_ARR, "");

    // The MPP check message: its length without a buffer, nothing written
    // into one byte too few.
    const uint32_t need = ini_get_mpp_check_build_msg(&env_, nullptr, 0);
    std::vector<uint8_t> msg(need + 4, 0xEE);
    EXPECT_EQ(ini_get_mpp_check_build_msg(&env_, msg.data(), need - 1), 0u);
    // Checked from index 0: with one byte too few this encoder writes nothing at all, not even a
    // partial message.
    EXPECT_TRUE(untouched(msg, 0));
    EXPECT_EQ(ini_get_mpp_check_build_msg(&env_, msg.data(), need), need);
    EXPECT_TRUE(untouched(msg, need));

    // The session-allocation message: -523 and the offset where it was.
    uint32_t count = 0;
    CountingAlloc mem;
    uint32_t* numbers = ini_esess_arr_init(&env_, &mem.obj, &count);
    ASSERT_NE(numbers, nullptr);
    const uint32_t whole = ini_esess_alloc_msg_encode_len(&env_, sess_.get(), numbers, count, 1);
    std::vector<uint8_t> sess_msg(4 + whole + 8, 0xEE);
    // Three limits: one byte short of the whole message, one byte short of the 12-byte head, and
    // 3, which lies before the offset of 4. In the last, an unsigned size minus offset would wrap
    // to a huge remaining room.
    for (uint32_t room : {4u + whole - 1, 4u + 11, 3u}) {
        // Refilled because a failed attempt may have written below its limit.
        std::fill(sess_msg.begin(), sess_msg.end(), 0xEE);
        uint32_t at = 4;
        EXPECT_EQ(ini_esess_alloc_msg_encode(&env_, sess_msg.data(), room, &at, sess_.get(), numbers, count, 1),
                  -523) << room;
        EXPECT_EQ(at, 4u);
        EXPECT_TRUE(untouched(sess_msg, room)) << room;
    }
    uint32_t at = 4;
    // The exact size, offset included, is enough: the limit is inclusive and no spare byte is
    // needed.
    EXPECT_EQ(ini_esess_alloc_msg_encode(&env_, sess_msg.data(), 4 + whole, &at, sess_.get(), numbers, count, 1), 0);
    EXPECT_EQ(at, 4 + whole);
    EXPECT_TRUE(untouched(sess_msg, 4 + whole));
}

// Where the image decoder halts on a value out of range, the session decoder skips the entry and
// returns 0. Total length 0x25 = 37 is the 12-byte head and one entry of 25; the value 88130000 is
// 5000.
TEST_F(ZpcMsgTest, SessionSkipsValuesOutOfRange)
{
    // SORT_BUF_SIZE 5000 is above its max: a session skips it.
    const std::vector<uint8_t> msg = hex_bytes(R"(
        25000000 01000000 01000000
        1900 26000000 534f52545f4255465f53495a45 00 00 88130000
    )");
    // 33 tells the outcomes apart. The decode first resets the session's values, so the field ends
    // up with the default: neither 33, which was there before, nor the skipped 5000.
    ini_set_sess_value(&env_, sess_.get(), INI_PARA_SORT_BUF_SIZE, 33);
    uint32_t read = 0;
    EXPECT_EQ(ini_esess_alloc_msg_decode_ex(&env_, msg.data(), static_cast<uint32_t>(msg.size()),
                                            &read, sess_.get(), 1),
              0);
    EXPECT_EQ(read, msg.size());
    EXPECT_EQ(ini_get_sess_value(sess_.get(), INI_PARA_SORT_BUF_SIZE),
              ziz_params::load_u32(ziz_params::field_in(&default_ini_info, INI_PARA_SORT_BUF_SIZE)));
}

} // namespace
} // namespace ziz_test
