/* The statement allocation answer readers on arbitrary answers. The first
   byte picks the answering server, the statement's base-name flag and
   which reader runs. An answer either gives the statement its id on the
   answering server (the four first bytes) and leaves the other id alone,
   or fails and leaves both ids as they were; the error text stays
   terminated within its 4,096 bytes. */
#include <cstring>

#include "base/code_page_ids.h"
#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include "client/zpi_stmt.h"
#include "fuzz_check.h"
#include "protocol/msg_stmt_alloc.h"

namespace {

constexpr uint32_t kBefore[2] = {0x0BADF00Du, 0x0D15EA5Eu};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size - 1 > MSGBUF_RECV_AREA)
        return 0;
    static msgbuf buf;
    static zpi_con con;
    static zpi_stmt stmt;
    msgbuf_init(&buf, MSGBUF_ORIGIN_SPARE);
    memset(&con, 0, sizeof con);
    con.cnvt_info.client_code = PG_UTF8;
    con.cnvt_info.server_code = PG_UTF8;
    con.cnvt_info.lang_id = ZPI_LANG_EN;
    zpi_init_diag(&con.diag, 2, &con);
    memset(&stmt, 0, sizeof stmt);
    stmt.con = &con;
    stmt.svr_stmt_id[0] = kBefore[0];
    stmt.svr_stmt_id[1] = kBefore[1];
    stmt.base_name_flag = (data[0] >> 1) & 1;
    const bool second = (data[0] & 4) != 0;
    buf.svr_index = data[0] & 1;
    const uint32_t len = (uint32_t)(size - 1);
    memcpy(buf.recv_area, data + 1, len);
    buf.recv_len = len;

    const int slot = buf.svr_index;
    bool stored;
    if (second) {
        const int32_t rt = zpi_resp_alloc_stmt_for_rwseparate(&stmt, &buf);
        FUZZ_CHECK(rt == 0 || rt == -1);
        FUZZ_CHECK((rt == -1) == (con.diag.count == 1));
        stored = rt == 0;
        if (stored)
            FUZZ_CHECK(buf.recv_area[20] == stmt.base_name_flag);
    } else {
        char text[MSG_ALLOC_STMT_TEXT_SIZE + 1];
        text[MSG_ALLOC_STMT_TEXT_SIZE] = 'G';
        const int32_t rt = zpi_resp_alloc_stmt(&stmt, &buf, text);
        FUZZ_CHECK(rt == 70000 || rt < 0);
        FUZZ_CHECK(text[MSG_ALLOC_STMT_TEXT_SIZE] == 'G');
        FUZZ_CHECK(memchr(text, '\0', MSG_ALLOC_STMT_TEXT_SIZE) != nullptr);
        FUZZ_CHECK(con.diag.count == 0);
        stored = rt == 70000;
        if (stored)
            FUZZ_CHECK(stmt.base_name_flag == buf.recv_area[20]);
    }
    FUZZ_CHECK(stmt.svr_stmt_id[1 - slot] == kBefore[1 - slot]);
    if (stored) {
        FUZZ_CHECK(len >= 64);
        FUZZ_CHECK(stmt.svr_stmt_id[slot] == ziz_fuzz::le32(buf.recv_area));
    } else {
        FUZZ_CHECK(stmt.svr_stmt_id[slot] == kBefore[slot]);
    }
    zpi_diag_clear(&con.diag);
    zpi_deinit_diag(&con.diag);
    return 0;
}
