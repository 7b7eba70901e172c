/* The command table, in code order, and its look-up by code. */
#include "protocol/msg_cmd.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "protocol/msg_hdr.h"

namespace {

// The # operator takes the argument before macro expansion, so the trace name is the constant's
// own spelling, "CMD_LOGIN" for CMD_LOGIN, and cannot drift from the code beside it.
#define ROW(name, check, sent) msg_cmd_info{name, #name, check, sent}

// Rows must stand in strictly rising code value, because msg_cmd_find halves the table. A new
// command goes in at the place its number gives, not at the end. The array takes its size from the
// rows, so no count needs changing. It has static storage, which is why pointers to its rows can
// be handed out.
constexpr std::array kCommands = {
    ROW(CMD_LOGIN, MSG_CHECK_LOGIN, 1),
    ROW(CMD_LOGOUT, MSG_CHECK_LENGTH, 1),
    ROW(CMD_STMT_ALLOCATE, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_STMT_FREE, MSG_CHECK_LENGTH, 1),
    ROW(CMD_PREPARE, MSG_CHECK_PREPARE, 1),
    ROW(CMD_EXECUTE, MSG_CHECK_EXEC, 1),
    ROW(CMD_FETCH, MSG_CHECK_FETCH, 1),
    ROW(CMD_COMMIT, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_ROLLBACK, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_CANCLE, MSG_CHECK_LENGTH, 0),
    ROW(CMD_POSITION, MSG_CHECK_LENGTH, 0),
    ROW(CMD_EXECUTE2, MSG_CHECK_EXEC, 1),
    ROW(CMD_PUT_DATA, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_GET_DATA, MSG_CHECK_OWN, 1),
    ROW(CMD_CLOSE_STMT, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_CURSOR_PREPARE, MSG_CHECK_LENGTH, 0),
    ROW(CMD_CURSOR_EXECUTE, MSG_CHECK_LENGTH, 0),
    ROW(CMD_EXPLAIN, MSG_CHECK_OWN, 1),
    ROW(CMD_CHECK_TAB_FAST_INS, MSG_CHECK_OWN, 1),
    ROW(CMD_GET_DATA_ARR, MSG_CHECK_OWN, 1),
    ROW(CMD_CHG_PASSWD, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_PUT_DATA2, MSG_CHECK_OWN, 1),
    ROW(CMD_CURSOR_SET_NAME, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_GET_ROW_NUM, MSG_CHECK_LENGTH, 0),
    ROW(CMD_GET_LOB_LEN, MSG_CHECK_OWN, 1),
    ROW(CMD_SET_LOB_DATA, MSG_CHECK_OWN, 1),
    ROW(CMD_LOB_TRUNCATE, MSG_CHECK_OWN, 1),
    ROW(CMD_GET_LOB_DATA, MSG_CHECK_OWN, 1),
    ROW(CMD_MORE_RESULT, MSG_CHECK_OWN, 1),
    ROW(CMD_EXEC_RETURN_AUTO_VALUE, MSG_CHECK_EXEC, 0),
    ROW(CMD_BCP_SET, MSG_CHECK_LENGTH, 0),
    ROW(CMD_BCP_INSERT, MSG_CHECK_LENGTH, 0),
    ROW(CMD_BCP_CLR, MSG_CHECK_LENGTH, 0),
    ROW(CMD_SET_SESS_ISO, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_FLDR_GET_TABLE_INFO, MSG_CHECK_OWN, 1),
    ROW(CMD_FLDR_INSERT, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_FLDR_CLR, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_CLEAR_BLOB, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_XA, MSG_CHECK_OWN, 1),
    ROW(CMD_FLDR_LOB_PUT, MSG_CHECK_OWN, 1),
    ROW(CMD_FLDR_LOB_PUT2, MSG_CHECK_OWN, 1),
    ROW(CMD_FLDR_INTERVAL, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_RIO, MSG_CHECK_OWN, 1),
    ROW(CMD_ALIVE, MSG_CHECK_LENGTH, 1),
    ROW(CMD_GET_TABLE_TS, MSG_CHECK_OWN, 1),
    ROW(CMD_FE_GET_KEY, MSG_CHECK_OWN, 1),
    ROW(CMD_PRE_EXEC, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_PREPARE_EXECUTE, MSG_CHECK_EXEC, 1),
    ROW(CMD_PRE_COMMIT, MSG_CHECK_LENGTH, 0),
    ROW(CMD_EXEC_DIRECT2, MSG_CHECK_EXEC, 1),
    ROW(CMD_FLDR_SET2, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_FLDR_GET_TABLE_MPP_INFO, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_FLDR_FRESH_IDENTITY, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_MPP_EP_INFO_GET, MSG_CHECK_LENGTH, 0),
    ROW(CMD_ZCP_SET_CONN_ATTR, MSG_CHECK_LENGTH, 0),
    ROW(CMD_ZCP_GET_SVR_ATTR, MSG_CHECK_LENGTH, 0),
    ROW(CMD_FLDR_SET_HUGE_SUB, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_FLDR_INS_HUGE_SUB, MSG_CHECK_LENGTH, 0),
    ROW(CMD_FLDR_GET_COL_INFO, MSG_CHECK_OWN, 1),
    ROW(CMD_FLDR_COL_FUN_INFO, MSG_CHECK_LENGTH, 1),
    ROW(CMD_FLDR_GET_INDEX_INFO, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_FLDR_RESET_INDEX_INFO, MSG_CHECK_LENGTH, 0),
    ROW(CMD_FLDR_NSET, MSG_CHECK_LENGTH, 1),
    ROW(CMD_FLDR_NSET_HUGE_SUB, MSG_CHECK_LENGTH, 1),
    ROW(CMD_SET_SUBSCRIBE_LOG, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_CLEAR_SUBSCRIBE, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_GET_SUBSCRIBE_ORDERLY, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_GET_SUBSCRIBE_SINGLELY, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_STARTUP, MSG_CHECK_STARTUP, 1),
    ROW(CMD_LINK_GET_TV, MSG_CHECK_NSIMPLE, 1),
    ROW(CMD_LINK_GET_PROC, MSG_CHECK_NSIMPLE, 1),
};

#undef ROW

// Runs at compile time for the assertion below, so a misplaced row costs nothing at run time.
constexpr bool in_code_order()
{
    // Starts at 1 because each row is compared with the one before it. The test is >=, so two rows
    // with the same code are refused as well as two in the wrong order: 5, 7, 7 fails at the third
    // row.
    for (size_t i = 1; i < kCommands.size(); ++i)
        if (kCommands[i - 1].code >= kCommands[i].code)
            return false;
    return true;
}
// Stops the build on a misplaced row. Without it the search could miss a code that is in the
// table.
static_assert(in_code_order(), "the command table is searched by halving");

}  // namespace

// Codes the client does not send are found too; a caller that cares has to look at the row's sent
// field.
const msg_cmd_info* msg_cmd_find(uint16_t code)
{
    // Gives the first row whose code is not below the one asked, which is the match if there is
    // one.
    auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), code,
                               [](const msg_cmd_info& row, uint16_t c) { return row.code < c; });
    // A miss shows in two ways: a code above the last row gives the end, and a code in a gap gives
    // the next higher row. The end test comes first because the end must not be dereferenced.
    if (it == std::end(kCommands) || it->code != code)
        return nullptr;
    // The row belongs to the static table, so the caller must not free it and may keep the
    // pointer.
    return &*it;
}

const char* msg_cmd_name(uint16_t code)
{
    // An unknown code gives null, not a placeholder text, so the caller must test before printing.
    const msg_cmd_info* row = msg_cmd_find(code);
    return row != nullptr ? row->name : nullptr;
}
