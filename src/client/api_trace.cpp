/*
 * API trace: the process-wide trace target set once at start-up, the writer
 * of one record per call, the name tables used inside records and the
 * message trace writers. Trace files may show application data, so they are
 * created private to the user and never followed through a symbolic link.
 */
#include "client/api_trace.h"

#include <sys/time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/event_log.h"
#include "os/pipe_proc.h"
#include "os/thread.h"

namespace {

// Octal 0600 is read and write for the owner and nothing for group or others. append_to passes it
// for both the API trace file and the message trace file.
constexpr unsigned TRACE_FILE_MODE = 0600;

// The target: empty while the trace is off. Written at start-up only.
char trace_file[ZPI_TRACE_PATH_MAX_LEN + 1];

// One row of a name table. The code is 32 bits wide so that the 16-bit and 32-bit code types of
// the getters below can share one lookup. The names are string literals, so a pointer handed out
// stays valid for the life of the process.
struct CodeName {
    int32_t code;
    const char* name;
};

// Scans a table from its start and answers the name of the first row with an equal code. N is
// deduced from the array, so a table can gain rows without a count to maintain. With
// completion_types, code 1 passes over the first row and gives "ZSQL_ROLLBACK", while code 2 runs
// off the end and gives the fallback.
template <size_t N>
const char* lookup(const CodeName (&table)[N], int32_t code, const char* fallback)
{
    // Row order does not matter to the result as long as each code appears once in a table; of two
    // rows with the same code, the later one would never be reached.
    for (const CodeName& row : table)
        if (row.code == code)
            return row.name;
    // The fallback may be null. zpi_trc_get_col_attr_id relies on this to tell a miss in its first
    // table from a hit.
    return fallback;
}

constexpr const char* UNKNOWN = "UNKNOWN";
// The spelling is part of the text that reaches the trace, and the header lists it beside the
// other fallbacks. The bulk, fetch and setpos getters use it, so changing it changes their
// records.
constexpr const char* UKNOWN = "UKNOWN";
constexpr const char* NOT_IMP = "NOT IMP";

constexpr CodeName handle_types[] = {
    {1, "ZSQL_HANDLE_ENV"}, {2, "ZSQL_HANDLE_DBC"}, {3, "ZSQL_HANDLE_STMT"},
    {4, "ZSQL_HANDLE_DESC"}, {5, "ZSQL_HANDLE_LOB_LOCATOR"},
};

constexpr CodeName completion_types[] = {{0, "ZSQL_COMMIT"}, {1, "ZSQL_ROLLBACK"}};

constexpr CodeName identifier_types[] = {{1, "ZSQL_BEST_ROWID"}, {2, "ZSQL_ROWVER"}};

// The numbers overlap with con_attrs but do not always mean the same: 12350 is
// ZSQL_ATTR_DEC2DOUB_CNVT here and ZSQL_ATTR_LOGIN_PORT there. A code must therefore be looked up
// in the table of the handle kind it was used on.
constexpr CodeName env_attrs[] = {
    {12345, "ZSQL_ATTR_LOCAL_CODE"}, {12346, "ZSQL_ATTR_LANG_ID"},
    {12347, "ZSQL_ATTR_CONNECTION_POOLING"}, {12348, "ZSQL_ATTR_TIME_ZONE"},
    {12349, "ZSQL_ATTR_CON_CACHE_SZ"}, {12350, "ZSQL_ATTR_DEC2DOUB_CNVT"},
    {12351, "ZSQL_ATTR_CHAR_CHECK"}, {12352, "ZSQL_ATTR_CHAR_TRUNC"},
    {12353, "ZSQL_ATTR_FNUM2CHAR_MODE"},
};

// The codes have gaps, for example 106, 107 and 12421, and a code in a gap is shown as "NOT IMP".
constexpr CodeName con_attrs[] = {
    {101, "ZSQL_ATTR_ACCESS_MODE"}, {102, "ZSQL_ATTR_AUTOCOMMIT"},
    {103, "ZSQL_ATTR_LOGIN_TIMEOUT"}, {104, "ZSQL_ATTR_TRACE"},
    {105, "ZSQL_ATTR_TRACEFILE"}, {108, "ZSQL_ATTR_TXN_ISOLATION"},
    {109, "ZSQL_ATTR_CURRENT_CATALOG"}, {112, "ZSQL_ATTR_PACKET_SIZE"},
    {113, "ZSQL_ATTR_CONNECTION_TIMEOUT"}, {1209, "ZSQL_ATTR_CONNECTION_DEAD"},
    {10001, "ZSQL_ATTR_AUTO_IPD"}, {12001, "ZSQL_ASYNC_MODE"},
    {12345, "ZSQL_ATTR_LOCAL_CODE"}, {12346, "ZSQL_ATTR_LANG_ID"},
    {12348, "ZSQL_ATTR_TIME_ZONE"}, {12349, "ZSQL_ATTR_SERVER_CODE"},
    {12350, "ZSQL_ATTR_LOGIN_PORT"}, {12351, "ZSQL_ATTR_STR_CASE_SENSITIVE"},
    {12352, "ZSQL_ATTR_LOGIN_USER"}, {12353, "ZSQL_ATTR_MAX_ROW_SIZE"},
    {12354, "ZSQL_ATTR_CURRENT_SCHEMA"}, {12355, "ZSQL_ATTR_INSTANCE_NAME"},
    {12356, "ZSQL_ATTR_LOGIN_SERVER"}, {12357, "ZSQL_ATTR_APP_NAME"},
    {12358, "ZSQL_ATTR_COMPRESS_MSG"}, {12359, "ZSQL_ATTR_USE_STMT_POOL"},
    {12360, "ZSQL_ATTR_SERVER_MODE"}, {12400, "ZSQL_ATTR_SERVER_VERSION"},
    {12401, "ZSQL_ATTR_SSL_PATH"}, {12402, "ZSQL_ATTR_SSL_PWD"},
    {12403, "ZSQL_ATTR_MPP_LOGIN"}, {12404, "ZSQL_ATTR_TRX_STATE"},
    {12405, "ZSQL_ATTR_UKEY_NAME"}, {12406, "ZSQL_ATTR_UKEY_PIN"},
    {12407, "ZSQL_ATTR_CLIENT_VERSION"}, {12408, "ZSQL_ATTR_RWSEPARATE"},
    {12409, "ZSQL_ATTR_RWSEPARATE_PERCENT"}, {12410, "ZSQL_ATTR_CURSOR_ROLLBACK_BEHAVIOR"},
    {12411, "ZSQL_ATTR_UDP_FLAG"}, {12412, "ZSQL_ATTR_OSAUTH_TYPE"},
    {12413, "ZSQL_ATTR_INET_TYPE"}, {12414, "ZSQL_ATTR_DDL_AUTOCOMMIT"},
    {12415, "ZSQL_ATTR_LOGIN_CERTIFICATE"}, {12416, "ZSQL_ATTR_LAST_LOGIN_IP"},
    {12417, "ZSQL_ATTR_LAST_LOGIN_DT"}, {12418, "ZSQL_ATTR_FAILED_LOGIN_ATTEMPT"},
    {12419, "ZSQL_ATTR_PASSWORD_GRACE_TIME"}, {12420, "ZSQL_ATTR_PASSWORD_LIFE_REMAINING"},
    {12422, "ZSQL_ATTR_SPACE_TRUNC"}, {12423, "ZSQL_ATTR_ORA_DATE_FMT"},
    {12424, "ZSQL_ATTR_COMPATIBLE_MODE"}, {12425, "ZSQL_ATTR_TCNAME_LOWER"},
    {12426, "ZSQL_ATTR_SHAKE_CRYPTO"}, {12427, "ZSQL_ATTR_QUOTE_REPLACE"},
    {12428, "ZSQL_ATTR_FE_MODE"}, {12432, "ZSQL_ATTR_COMPATIBLE_MODE_INI"},
    {12433, "ZSQL_ATTR_DEC_WITH_ZERO"},
};

// Two codes are negative, so the attribute must reach lookup as a signed value; an unsigned
// conversion on the way would lose the names of -2 and -1.
constexpr CodeName stmt_attrs[] = {
    {-2, "ZSQL_ATTR_CURSOR_SENSITIVITY"}, {-1, "ZSQL_ATTR_CURSOR_SCROLLABLE"},
    {0, "ZSQL_ATTR_QUERY_TIMEOUT"}, {1, "ZSQL_ATTR_MAX_ROWS"},
    {2, "ZSQL_ATTR_NOSCAN"}, {3, "ZSQL_ATTR_MAX_LENGTH"},
    {4, "ZSQL_ATTR_ASYNC_ENABLE"}, {5, "ZSQL_ATTR_ROW_BIND_TYPE"},
    {6, "ZSQL_ATTR_CURSOR_TYPE"}, {7, "ZSQL_ATTR_CONCURRENCY"},
    {8, "ZSQL_ATTR_KEYSET_SIZE"}, {9, "ZSQL_ATTR_ROWSET_SIZE"},
    {10, "ZSQL_ATTR_SIMULATE_CURSOR"}, {11, "ZSQL_ATTR_RETRIEVE_DATA"},
    {12, "ZSQL_ATTR_USE_BOOKMARKS"}, {14, "ZSQL_ATTR_ROW_NUMBER"},
    {15, "ZSQL_ATTR_ENABLE_AUTO_IPD"}, {16, "ZSQL_ATTR_FETCH_BOOKMARK_PTR"},
    {17, "ZSQL_ATTR_PARAM_BIND_OFFSET_PTR"}, {18, "ZSQL_ATTR_PARAM_BIND_TYPE"},
    {19, "ZSQL_ATTR_PARAM_OPERATION_PTR"}, {20, "ZSQL_ATTR_PARAM_STATUS_PTR"},
    {21, "ZSQL_ATTR_PARAMS_PROCESSED_PTR"}, {22, "ZSQL_ATTR_PARAMSET_SIZE"},
    {23, "ZSQL_ATTR_ROW_BIND_OFFSET_PTR"}, {24, "ZSQL_ATTR_ROW_OPERATION_PTR"},
    {25, "ZSQL_ATTR_ROW_STATUS_PTR"}, {26, "ZSQL_ATTR_ROWS_FETCHED_PTR"},
    {27, "ZSQL_ATTR_ROW_ARRAY_SIZE"}, {10010, "ZSQL_ATTR_APP_ROW_DESC"},
    {10011, "ZSQL_ATTR_APP_PARAM_DESC"}, {10012, "ZSQL_ATTR_IMP_ROW_DESC"},
    {10013, "ZSQL_ATTR_IMP_PARAM_DESC"}, {10014, "ZSQL_ATTR_METADATA_ID"},
    {12427, "ZSQL_ATTR_QUOTE_REPLACE"}, {20000, "ZSQL_ATTR_SQL_CHARSET"},
    {20001, "ZSQL_ATTR_IGN_BP_ERR"}, {20002, "ZSQL_ATTR_BP_MAX_ERRS"},
    {20003, "ZSQL_ATTR_ROW_IND_BIND_TYPE"}, {20004, "ZSQL_ATTR_PARAM_IND_BIND_TYPE"},
    {20005, "ZSQL_ATTR_FETCH_PACKAGE_SIZE"}, {20006, "ZSQL_ATTR_PARAM_AFFECT_ROWS_PTR"},
};

constexpr CodeName obj_desc_attrs[] = {
    {1, "ZSQL_ATTR_OBJ_TYPE"}, {2, "ZSQL_ATTR_OBJ_PREC"}, {3, "ZSQL_ATTR_OBJ_SCALE"},
    {4, "ZSQL_ATTR_OBJ_DESC"}, {5, "ZSQL_ATTR_OBJ_FIELD_COUNT"}, {6, "ZSQL_ATTR_OBJ_NAME"},
    {7, "ZSQL_ATTR_OBJ_SCHAME"}, {8, "ZSQL_ATTR_OBJ_KEY_TYPE"}, {9, "ZSQL_ATTR_OBJ_CLNT_TYPE"},
};

constexpr CodeName obj_attrs[] = {{1, "ZSQL_ATTR_OBJ_VAL_COUNT"}};

constexpr CodeName diag_ids[] = {
    {1, "ZSQL_DIAG_NUMBER"}, {2, "ZSQL_DIAG_DYNAMIC_FUNCTION_CODE"},
    {3, "ZSQL_DIAG_ROW_COUNT"}, {4, "ZSQL_DIAG_PRINT_INFO"},
    {5, "ZSQL_DIAG_EXPLAIN"}, {6, "ZSQL_DIAG_ROWID"},
    {7, "ZSQL_DIAG_EXECID"}, {8, "ZSQL_DIAG_SERVER_STAT"},
    {101, "ZSQL_DIAG_COLUMN_NUMBER"}, {102, "ZSQL_DIAG_MESSAGE_TEXT"},
    {103, "ZSQL_DIAG_ERROR_CODE"}, {104, "ZSQL_DIAG_ROW_NUMBER"},
};

// The codes are powers of two but are compared as whole values, not as flags: 3 does not yield a
// mix of input and input-output, it yields "UNKNOWN".
constexpr CodeName param_types[] = {
    {1, "ZSQL_PARAM_INPUT"}, {2, "ZSQL_PARAM_INPUT_OUTPUT"}, {4, "ZSQL_PARAM_OUTPUT"},
    {8, "ZSQL_PARAM_INPUT_OUTPUT_STREAM"}, {16, "ZSQL_PARAM_OUTPUT_STREAM"},
};

constexpr CodeName bulk_ops[] = {
    {4, "ZSQL_ADD"}, {5, "ZSQL_UPDATE_BY_BOOKMARK"}, {6, "ZSQL_DELETE_BY_BOOKMARK"},
    {7, "ZSQL_FETCH_BY_BOOKMARK"},
};

// Code 7 carries the same name as code 7 in bulk_ops, but the other codes differ: 4 is
// ZSQL_FETCH_PRIOR here and ZSQL_ADD there.
constexpr CodeName fetch_types[] = {
    {1, "ZSQL_FETCH_NEXT"}, {2, "ZSQL_FETCH_FIRST"}, {3, "ZSQL_FETCH_LAST"},
    {4, "ZSQL_FETCH_PRIOR"}, {5, "ZSQL_FETCH_ABSOLUTE"}, {6, "ZSQL_FETCH_RELATIVE"},
    {7, "ZSQL_FETCH_BY_BOOKMARK"}, {8, "ZSQL_FETCH_BOOKMARK"},
};

constexpr CodeName setpos_ops[] = {
    {0, "ZSQL_POSITION"}, {1, "ZSQL_REFRESH"}, {2, "ZSQL_UPDATE"}, {3, "ZSQL_DELETE"},
    {4, "ZSQL_ADD"},
};

constexpr CodeName setpos_locks[] = {
    {0, "ZSQL_LOCK_NO_CHANGE"}, {1, "ZSQL_LOCK_EXCLUSIVE"}, {2, "ZSQL_LOCK_UNLOCK"},
};

// C types and the types in d_types are numbered independently: 12 is ZSQL_C_BINARY here and
// ZSQL_BLOB there. Zero is a real code in this table, while d_types has no row for it.
constexpr CodeName c_types[] = {
    {0, "ZSQL_C_NCHAR"}, {1, "ZSQL_C_SSHORT"}, {2, "ZSQL_C_USHORT"}, {3, "ZSQL_C_SLONG"},
    {4, "ZSQL_C_ULONG"}, {5, "ZSQL_C_FLOAT"}, {6, "ZSQL_C_DOUBLE"}, {7, "ZSQL_C_BIT"},
    {8, "ZSQL_C_STINYINT"}, {9, "ZSQL_C_UTINYINT"}, {10, "ZSQL_C_SBIGINT"},
    {11, "ZSQL_C_UBIGINT"}, {12, "ZSQL_C_BINARY"}, {13, "ZSQL_C_DATE"}, {14, "ZSQL_C_TIME"},
    {15, "ZSQL_C_TIMESTAMP"}, {16, "ZSQL_C_NUMERIC"}, {17, "ZSQL_C_INTERVAL_YEAR"},
    {18, "ZSQL_C_INTERVAL_MONTH"}, {19, "ZSQL_C_INTERVAL_DAY"}, {20, "ZSQL_C_INTERVAL_HOUR"},
    {21, "ZSQL_C_INTERVAL_MINUTE"}, {22, "ZSQL_C_INTERVAL_SECOND"},
    {23, "ZSQL_C_INTERVAL_YEAR_TO_MONTH"}, {24, "ZSQL_C_INTERVAL_DAY_TO_HOUR"},
    {25, "ZSQL_C_INTERVAL_DAY_TO_MINUTE"}, {26, "ZSQL_C_INTERVAL_DAY_TO_SECOND"},
    {27, "ZSQL_C_INTERVAL_HOUR_TO_MINUTE"}, {28, "ZSQL_C_INTERVAL_HOUR_TO_SECOND"},
    {29, "ZSQL_C_INTERVAL_MINUTE_TO_SECOND"}, {30, "ZSQL_C_DEFAULT"}, {31, "ZSQL_C_CLASS"},
    {32, "ZSQL_C_RECORD"}, {33, "ZSQL_C_ARRAY"}, {34, "ZSQL_C_SARRAY"},
    {999, "ZSQL_C_LOB_HANDLE"}, {1000, "ZSQL_C_RSET"}, {1001, "ZSQL_C_WCHAR"},
    {1002, "ZSQL_C_BFILE"}, {1003, "ZSQL_C_CHAR"},
};

constexpr CodeName d_types[] = {
    {1, "ZSQL_CHAR"}, {2, "ZSQL_VARCHAR"}, {3, "ZSQL_BIT"}, {5, "ZSQL_TINYINT"},
    {6, "ZSQL_SMALLINT"}, {7, "ZSQL_INT"}, {8, "ZSQL_BIGINT"}, {9, "ZSQL_DEC"},
    {10, "ZSQL_FLOAT"}, {11, "ZSQL_DOUBLE"}, {12, "ZSQL_BLOB"}, {13, "ZSQL_BOOLEAN"},
    {14, "ZSQL_DATE"}, {15, "ZSQL_TIME"}, {16, "ZSQL_TIMESTAMP"}, {17, "ZSQL_BINARY"},
    {18, "ZSQL_VARBINARY"}, {19, "ZSQL_CLOB"}, {22, "ZSQL_TIME_TZ"},
    {23, "ZSQL_TIMESTAMP_TZ"}, {24, "ZSQL_CLASS"}, {25, "ZSQL_RECORD"}, {26, "ZSQL_ARRAY"},
    {27, "ZSQL_SARRAY"}, {28, "ZSQL_ROWID"}, {100, "ZSQL_INTERVAL_YEAR"},
    {101, "ZSQL_INTERVAL_MONTH"}, {102, "ZSQL_INTERVAL_DAY"}, {103, "ZSQL_INTERVAL_HOUR"},
    {104, "ZSQL_INTERVAL_MINUTE"}, {105, "ZSQL_INTERVAL_SECOND"},
    {106, "ZSQL_INTERVAL_YEAR_TO_MONTH"}, {107, "ZSQL_INTERVAL_DAY_TO_HOUR"},
    {108, "ZSQL_INTERVAL_DAY_TO_MINUTE"}, {109, "ZSQL_INTERVAL_DAY_TO_SECOND"},
    {110, "ZSQL_INTERVAL_HOUR_TO_MINUTE"}, {111, "ZSQL_INTERVAL_HOUR_TO_SECOND"},
    {112, "ZSQL_INTERVAL_MINUTE_TO_SECOND"}, {119, "ZSQL_RSET"}, {1000, "ZSQL_BFILE"},
};

// Serves two getters: zpi_trc_get_desc_field_id directly, and zpi_trc_get_col_attr_id after
// column_only_fields has missed. Codes 3, 4 and 5 are left out here because they are named for
// column attributes only.
constexpr CodeName desc_fields[] = {
    {2, "ZSQL_DESC_CONCISE_TYPE"}, {6, "ZSQL_DESC_DISPLAY_SIZE"}, {8, "ZSQL_DESC_UNSIGNED"},
    {9, "ZSQL_DESC_FIXED_PREC_SCALE"}, {10, "ZSQL_DESC_UPDATABLE"},
    {11, "ZSQL_DESC_AUTO_UNIQUE_VALUE"}, {12, "ZSQL_DESC_CASE_SENSITIVE"},
    {13, "ZSQL_DESC_SEARCHABLE"}, {14, "ZSQL_DESC_TYPE_NAME"}, {15, "ZSQL_DESC_TABLE_NAME"},
    {16, "ZSQL_DESC_SCHEMA_NAME"}, {17, "ZSQL_DESC_CATALOG_NAME"}, {18, "ZSQL_DESC_LABEL"},
    {20, "ZSQL_DESC_ARRAY_SIZE"}, {21, "ZSQL_DESC_ARRAY_STATUS_PTR"},
    {22, "ZSQL_DESC_BASE_COLUMN_NAME"}, {23, "ZSQL_DESC_BASE_TABLE_NAME"},
    {24, "ZSQL_DESC_BIND_OFFSET_PTR"}, {25, "ZSQL_DESC_BIND_TYPE"},
    {26, "ZSQL_DESC_DATETIME_INTERVAL_PRECISION"}, {27, "ZSQL_DESC_LITERAL_PREFIX"},
    {28, "ZSQL_DESC_LITERAL_SUFFIX"}, {29, "ZSQL_DESC_LOCAL_TYPE_NAME"},
    {32, "ZSQL_DESC_NUM_PREC_RADIX"}, {33, "ZSQL_DESC_PARAMETER_TYPE"},
    {34, "ZSQL_DESC_ROWS_PROCESSED_PTR"}, {35, "ZSQL_DESC_ROWVER"},
    {1000, "ZSQL_DESC_DATETIME_FORMAT"}, {1001, "ZSQL_DESC_COUNT"}, {1002, "ZSQL_DESC_TYPE"},
    {1003, "ZSQL_DESC_LENGTH"}, {1004, "ZSQL_DESC_OCTET_LENGTH_PTR"},
    {1005, "ZSQL_DESC_PRECISION"}, {1006, "ZSQL_DESC_SCALE"},
    {1007, "ZSQL_DESC_DATETIME_INTERVAL_CODE"}, {1008, "ZSQL_DESC_NULLABLE"},
    {1009, "ZSQL_DESC_INDICATOR_PTR"}, {1010, "ZSQL_DESC_DATA_PTR"}, {1011, "ZSQL_DESC_NAME"},
    {1012, "ZSQL_DESC_UNNAMED"}, {1013, "ZSQL_DESC_OCTET_LENGTH"},
    {1099, "ZSQL_DESC_ALLOC_TYPE"}, {10001, "ZSQL_DESC_OBJ_DESCRIPTOR"},
    {10002, "ZSQL_DESC_CHARSET"}, {10003, "ZSQL_DESC_BIND_PARAMETER_TYPE"},
    {10004, "ZSQL_DESC_IND_BIND_TYPE"}, {10005, "ZSQL_DESC_OBJ_CLASSID"},
    {10006, "ZSQL_DESC_FENC"}, {10007, "ZSQL_DESC_PARAM_AFFECT_ROWS_PTR"},
    {10008, "ZSQL_DESC_CHAR_FLAG"}, {10009, "ZSQL_DESC_CHAR_SIZE"},
    {10011, "ZSQL_DESC_PARAM_ROWS_IS_NULL_PTR"}, {30001, "ZSQL_DESC_OBJ_DESCRIPTOR2"},
};

// Kept apart from desc_fields so that 3, 4 and 5 get a name as column attributes but remain "NOT
// IMP" as descriptor fields. A row added here hides a desc_fields row of the same code from
// zpi_trc_get_col_attr_id, because this table is searched first.
constexpr CodeName column_only_fields[] = {
    {3, "ZSQL_COLUMN_LENGTH"}, {4, "ZSQL_COLUMN_PRECISION"}, {5, "ZSQL_COLUMN_SCALE"},
};

// Numbers without a row, such as 10, 16 and 18, come out as "UNKNOWN".
constexpr CodeName commands[] = {
    {1, "CMD_LOGIN"}, {2, "CMD_LOGOUT"}, {3, "CMD_STMT_ALLOCATE"}, {4, "CMD_STMT_FREE"},
    {5, "CMD_PREPARE"}, {6, "CMD_EXECUTE"}, {7, "CMD_FETCH"}, {8, "CMD_COMMIT"},
    {9, "CMD_ROLLBACK"}, {11, "CMD_CANCLE"}, {12, "CMD_POSITION"}, {13, "CMD_EXECUTE2"},
    {14, "CMD_PUT_DATA"}, {15, "CMD_GET_DATA"}, {17, "CMD_CLOSE_STMT"},
    {19, "CMD_CURSOR_PREPARE"}, {20, "CMD_CURSOR_EXECUTE"}, {21, "CMD_EXPLAIN"},
    {23, "CMD_CHECK_TAB_FAST_INS"}, {24, "CMD_GET_DATA_ARR"}, {26, "CMD_PUT_DATA2"},
    {27, "CMD_CURSOR_SET_NAME"}, {28, "CMD_GET_ROW_NUM"}, {29, "CMD_GET_LOB_LEN"},
    {30, "CMD_SET_LOB_DATA"}, {31, "CMD_LOB_TRUNCATE"}, {32, "CMD_GET_LOB_DATA"},
    {44, "CMD_MORE_RESULT"}, {45, "CMD_EXEC_RETURN_AUTO_VALUE"}, {47, "CMD_BCP_SET"},
    {48, "CMD_BCP_INSERT"}, {49, "CMD_BCP_CLR"}, {53, "CMD_FLDR_GET_TABLE_INFO"},
    {56, "CMD_FLDR_CLR"}, {92, "CMD_PRE_COMMIT"}, {111, "CMD_FLDR_SET2"},
    {112, "CMD_FLDR_GET_TABLE_MPP_INFO"}, {114, "CMD_MPP_EP_INFO_GET"},
    {115, "CMD_ZCP_SET_CONN_ATTR"}, {116, "CMD_ZCP_GET_SVR_ATTR"},
    {118, "CMD_FLDR_SET_HUGE_SUB"}, {119, "CMD_FLDR_INS_HUGE_SUB"},
    {122, "CMD_FLDR_GET_INDEX_INFO"}, {123, "CMD_FLDR_RESET_INDEX_INFO"},
    {130, "CMD_SET_SUBSCRIBE_LOG"}, {131, "CMD_CLEAR_SUBSCRIBE"},
    {132, "CMD_GET_SUBSCRIBE_ORDERLY"}, {133, "CMD_GET_SUBSCRIBE_SINGLELY"},
    {200, "CMD_STARTUP"},
};

// A record's bytes: on the stack when they fit, else from the heap; a
// record that gets no memory is lost like one whose file cannot be opened.
struct Buffer {
    // A size of up to 1024 bytes uses the local array and 1025 or more goes to malloc. A failed
    // malloc leaves data null, so every user must test data before writing. The bytes start out
    // uninitialised.
    explicit Buffer(size_t size)
        : data(size <= sizeof local ? local : static_cast<char*>(std::malloc(size)))
    {
    }
    ~Buffer()
    {
        // The address alone tells where the bytes live, so data must not be reassigned after
        // construction. Freeing a null pointer after a failed malloc does nothing.
        if (data != local)
            std::free(data);
    }
    // A member-by-member copy would keep pointing into the other object's local array, or would
    // free the same heap block twice.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    char local[1024];
    char* data;
};

// Appends a whole buffer to a file created private to the user; a file that
// cannot be opened loses the buffer.
void append_to(const char* path, const char* data, size_t length)
{
    // The file is opened and closed for each buffer, so no descriptor is held between records.
    int fd = ziz_elog::open_append(path, TRACE_FILE_MODE);
    if (fd < 0)
        return;
    ziz_elog::write_all(fd, data, length);
    ::close(fd);
}

}  // namespace

namespace ziz_trace {

// Builds the start of a record from broken-down time, which counts years from 1900 and months from
// 0: tm_year 124 and tm_mon 0 print as 2024-01. Microseconds are cut, not rounded, to
// milliseconds, so 123999 prints as 123.
size_t format_prefix(const struct tm& local, long usec, long long pid, long long tid, char* out,
                     size_t size)
{
    int n = std::snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d.%03d[%lld][%lld]\t",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(usec / 1000), pid, tid);
    // A formatting error counts as an empty prefix, so zpi_trace still writes the text of the
    // record.
    if (n < 0)
        return 0;
    // snprintf answers the length it wanted, not what it stored. If 100 characters were wanted in
    // a buffer of 96, only 95 and a terminator are there, and 95 is returned so that the caller
    // never copies past them. The size must be at least 1, or the subtraction would wrap.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

}  // namespace ziz_trace

extern "C" {

// Sets or clears the path that all the API trace functions test. There is no lock around it, so it
// has to run before other threads start making traced calls. A null value leaves the current
// setting alone.
void zpi_trace_init(const char* value)
{
    if (value == nullptr)
        return;
    size_t length = std::strlen(value);
    // A path of exactly 256 bytes still fits, because trace_file has one more byte for the
    // terminator.
    if (length > ZPI_TRACE_PATH_MAX_LEN)
        return;
    // Only the exact text "0" switches off; "00" would be taken as a file name. Clearing the first
    // byte is enough, since that byte is the on/off state.
    if (std::strcmp(value, "0") == 0) {
        trace_file[0] = '\0';
        return;
    }
    if (std::strcmp(value, "1") == 0)
        value = ZPI_TRACE_DEFAULT_FILE;
    // The length is measured again because value may now be the default path: for "1" the earlier
    // length is 1, while "./zpi_trace.log" has 15 characters and needs 16 bytes copied.
    std::memcpy(trace_file, value, std::strlen(value) + 1);
}

int32_t zpi_trace_is_on(void) { return trace_file[0] != '\0' ? 1 : 0; }

// Answers the static buffer itself, not a copy: the caller must not free it, and a later
// zpi_trace_init changes what it shows.
const char* zpi_trace_get_file(void) { return trace_file; }

void zpi_trace(const char* format, ...)
{
    // Tested here as well as in the wrappers, so that a direct caller needs no guard of its own. A
    // guard at the call still saves evaluating the arguments.
    if (trace_file[0] == '\0' || format == nullptr)
        return;
    struct timeval now {};
    utl_gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local {};
    // localtime_r fills the caller's own struct, whereas localtime shares one static result
    // between threads.
    localtime_r(&seconds, &local);

    // The whole record is built first and appended in one write, so that
    // records of concurrent threads never interleave.
    char prefix[128];
    size_t prefix_len = ziz_trace::format_prefix(local, now.tv_usec, os_prcs_get_cur_id(),
                                                 os_thread_self_id(), prefix, sizeof prefix);
    va_list args;
    va_start(args, format);
    va_list again;
    // The arguments are walked twice, once to measure and once to write. The first vsnprintf
    // leaves args unusable, so the copy has to be taken before it, and each return below must end
    // the copy too.
    va_copy(again, args);
    int text_len = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (text_len < 0) {
        va_end(again);
        return;
    }
    // The one extra byte first takes the terminator of vsnprintf and then the newline. A prefix of
    // 32 and a text of 10 need 43 bytes: text at 32 to 41, newline at 42.
    Buffer record(prefix_len + static_cast<size_t>(text_len) + 1);
    if (record.data == nullptr) {
        va_end(again);
        return;
    }
    std::memcpy(record.data, prefix, prefix_len);
    // The bound is the measured length plus the terminator, so this pass cannot write beyond the
    // record, even if a string argument has grown since it was measured.
    std::vsnprintf(record.data + prefix_len, static_cast<size_t>(text_len) + 1, format, again);
    va_end(again);
    // Overwrites the terminator, so the record is no longer a C string and must be passed on with
    // its length.
    record.data[prefix_len + static_cast<size_t>(text_len)] = '\n';
    append_to(trace_file, record.data, prefix_len + static_cast<size_t>(text_len) + 1);
}

// Writes the head, the raw message bytes and a line end as one buffer. It does not look at
// trace_file, so it writes whether or not the API trace is on; deciding when to call it is up to
// the caller.
void zpi_trc_smsg(int32_t con_no, const uint8_t* msg, int32_t length)
{
    // A negative length would turn into a huge size_t in the sums below. A null message is
    // accepted only together with length 0.
    if (length < 0 || (msg == nullptr && length > 0))
        return;
    char head[64];
    int head_len = std::snprintf(head, sizeof head, "Connection %d sending %d bytes: ", con_no, length);
    // For connection 7 and 5 bytes the head has 30 characters, so the total is 37, with the
    // carriage return at index 35 and the newline at 36. The head takes at most 49 characters,
    // which always fits its 64 bytes.
    size_t total = static_cast<size_t>(head_len) + static_cast<size_t>(length) + 2;
    Buffer line(total);
    if (line.data == nullptr)
        return;
    std::memcpy(line.data, head, static_cast<size_t>(head_len));
    // memcpy must not be given a null pointer even for zero bytes. The message is copied unescaped
    // and may itself hold line ends or zero bytes, so a reader has to go by the byte count in the
    // head.
    if (length > 0)
        std::memcpy(line.data + head_len, msg, static_cast<size_t>(length));
    line.data[total - 2] = '\r';
    line.data[total - 1] = '\n';
    append_to(ZPI_MSG_TRACE_FILE, line.data, total);
}

// Records only the outcome of a receive, not its data; zero and positive results count as success.
// The longest line has 53 characters, so the buffer of 96 never cuts it and n can be used as the
// length.
void zpi_trc_rmsg(int64_t con_no, int32_t result)
{
    char line[96];
    int n = std::snprintf(line, sizeof line, "Connection %" PRId64 " recving : %s", con_no,
                          result < 0 ? "Failed.\n" : "Succeeded.\n");
    append_to(ZPI_MSG_TRACE_FILE, line, static_cast<size_t>(n));
}

// ENTER and EXIT are two separate records, so records of other threads may fall between them; the
// thread id in the prefix pairs them up. Each format already ends in a newline and zpi_trace adds
// one more, which leaves a blank line after each record.
zreturn zpi_trace_call1(const char* call, const char* type, zhandle handle,
                        zreturn (*inner)(zhandle handle))
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("%s") ZPI_TRC_ARG("%s", "%p"), call, type, handle);
    // The call runs whether or not tracing is on, and its result is returned unchanged.
    const zreturn rt = inner(handle);
    // The handle is printed as an address and never followed, so this record does not depend on
    // what inner did to the object behind it.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("%s") ZPI_TRC_ARG("%s", "%p"), call, rt, type, handle);
    return rt;
}

zreturn zpi_trace_call2(const char* call, const char* type, zhandle handle, const char* out_type,
                        zhandle* out, zreturn (*inner)(zhandle handle, zhandle* out))
{
    // On entry only the address of out is shown, since what it points to need not be set before
    // inner has run.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("%s") ZPI_TRC_ARG("%s", "%p") ZPI_TRC_ARG("%s", "%p"), call, type,
                  handle, out_type, static_cast<void*>(out));
    const zreturn rt = inner(handle, out);
    // Now the handle stored in out is shown as well. It is read after inner returns, whatever the
    // result, so out must be null or point to readable storage; a null out prints a null handle.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("%s") ZPI_TRC_ARG("%s", "%p") ZPI_TRC_ARG("%s", "%p(%p)"), call, rt,
                  type, handle, out_type, static_cast<void*>(out), out != nullptr ? *out : nullptr);
    return rt;
}

// Like the getters after it, this answers a literal and never null, so the result can go straight
// into a "%s" of a record and must not be freed.
const char* zpi_trc_get_hndl_type(szint2 type) { return lookup(handle_types, type, UNKNOWN); }

const char* zpi_trc_get_type(szint2 completion) { return lookup(completion_types, completion, UNKNOWN); }

const char* zpi_trc_get_identifiertype_type(szint2 type)
{
    return lookup(identifier_types, type, UNKNOWN);
}

const char* zpi_trc_get_env_attr(szint4 attr) { return lookup(env_attrs, attr, NOT_IMP); }

const char* zpi_trc_get_con_attr(szint4 attr) { return lookup(con_attrs, attr, NOT_IMP); }

const char* zpi_trc_get_stmt_attr(szint4 attr) { return lookup(stmt_attrs, attr, NOT_IMP); }

const char* zpi_trc_get_obj_desc_attr_id(szint4 attr) { return lookup(obj_desc_attrs, attr, NOT_IMP); }

const char* zpi_trc_get_obj_attr_id(szint4 attr) { return lookup(obj_attrs, attr, NOT_IMP); }

const char* zpi_trc_get_diag_id(szint2 id) { return lookup(diag_ids, id, NOT_IMP); }

const char* zpi_trc_get_param_type(szint2 type) { return lookup(param_types, type, UNKNOWN); }

const char* zpi_trc_get_bulk_op(szint2 op) { return lookup(bulk_ops, op, UKNOWN); }

const char* zpi_trc_get_fetch_type(szint2 orientation) { return lookup(fetch_types, orientation, UKNOWN); }

const char* zpi_trc_get_setpos_op(szint2 op) { return lookup(setpos_ops, op, UKNOWN); }

const char* zpi_trc_get_setpos_locktype(szint2 lock) { return lookup(setpos_locks, lock, UKNOWN); }

const char* zpi_trc_get_c_type(szint2 type) { return lookup(c_types, type, NOT_IMP); }

const char* zpi_trc_get_d_type(szint2 type) { return lookup(d_types, type, NOT_IMP); }

const char* zpi_trc_get_desc_field_id(szint2 field) { return lookup(desc_fields, field, NOT_IMP); }

const char* zpi_trc_get_col_attr_id(szint4 field)
{
    // Column attribute codes are unsigned 16-bit: 30001 and beyond stay positive.
    int32_t code = static_cast<int32_t>(static_cast<uint32_t>(field) & 0xFFFFu);
    const char* name = lookup(column_only_fields, code, nullptr);
    // The "NOT IMP" fallback belongs to the second search only; given to the first, it would stop
    // every descriptor field from being looked up.
    return name != nullptr ? name : lookup(desc_fields, code, NOT_IMP);
}

const char* zpi_trc_get_cmd(szint2 command) { return lookup(commands, command, UNKNOWN); }

}  // extern "C"
