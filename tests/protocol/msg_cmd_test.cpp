/* The command table: codes and names as the trace prints them, and which
   answers get a validator of their own. */
#include "protocol/msg_cmd.h"

#include <gtest/gtest.h>

#include <cstring>

#include "protocol/msg_hdr.h"

namespace {

// The names are matched letter for letter as the table spells them, so correcting a spelling such
// as CMD_CANCLE would change the trace and fail here.
TEST(MsgCmd, NamesByCode)
{
    struct Case {
        uint16_t code;
        const char* name;
    };
    const Case cases[] = {
        {1, "CMD_LOGIN"},         {2, "CMD_LOGOUT"},       {8, "CMD_COMMIT"},
        {11, "CMD_CANCLE"},       {52, "CMD_SET_SESS_ISO"}, {70, "CMD_ALIVE"},
        {123, "CMD_FLDR_RESET_INDEX_INFO"}, {200, "CMD_STARTUP"}, {463, "CMD_LINK_GET_PROC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_NE(msg_cmd_name(c.code), nullptr);
        EXPECT_STREQ(msg_cmd_name(c.code), c.name);
    }
    // Gaps inside the table, the codes just past its entries and both ends of the 16-bit range
    // give null, so whoever prints a name must be ready for that.
    for (uint16_t unknown : {0, 10, 16, 18, 22, 46, 94, 201, 461, 464, 65535})
        EXPECT_EQ(msg_cmd_name(unknown), nullptr) << unknown;
}

// Ties each command to the validator its answers go through. A wrong row would have answers judged
// by the rules of another command.
TEST(MsgCmd, ChecksOfTheAnswers)
{
    struct Case {
        uint16_t code;
        msg_cmd_check check;
    };
    const Case cases[] = {
        {CMD_LOGIN, MSG_CHECK_LOGIN},      {CMD_STARTUP, MSG_CHECK_STARTUP},
        {CMD_LOGOUT, MSG_CHECK_LENGTH},    {CMD_STMT_FREE, MSG_CHECK_LENGTH},
        {CMD_ALIVE, MSG_CHECK_LENGTH},     {CMD_EXEC_DIRECT2, MSG_CHECK_EXEC},
        {CMD_FLDR_COL_FUN_INFO, MSG_CHECK_LENGTH}, {CMD_FLDR_NSET, MSG_CHECK_LENGTH},
        {CMD_FLDR_NSET_HUGE_SUB, MSG_CHECK_LENGTH}, {CMD_COMMIT, MSG_CHECK_NSIMPLE},
        {CMD_ROLLBACK, MSG_CHECK_NSIMPLE}, {CMD_CLOSE_STMT, MSG_CHECK_NSIMPLE},
        {CMD_SET_SESS_ISO, MSG_CHECK_NSIMPLE}, {CMD_STMT_ALLOCATE, MSG_CHECK_NSIMPLE},
        {CMD_PREPARE, MSG_CHECK_PREPARE},  {CMD_EXECUTE2, MSG_CHECK_EXEC},
        {CMD_FETCH, MSG_CHECK_FETCH},
    };
    for (const Case& c : cases) {
        const msg_cmd_info* row = msg_cmd_find(c.code);
        // Stops the test at a missing row, because the next line reads through the pointer.
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_EQ(row->check, c.check) << row->name;
    }
}

}  // namespace
