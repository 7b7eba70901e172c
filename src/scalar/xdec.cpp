/*
 * Exact decimals: module state and its start-up. The limits follow
 * DECIMAL_ENHANCED and the currency symbol the database character set, both
 * read once when a host initialises the calculation settings.
 */
#include "scalar/xdec.h"

#include <cstring>

#include "scalar/calc_var.h"

int32_t g_xdec_calcing_len = XDEC_CALCING_LEN_ENHANCED;
int32_t g_xdec_max_len = XDEC_MAX_LEN_ENHANCED;
char local_currency[XDEC_LOCAL_CURRENCY_SIZE] = {0};

extern "C" void xdec_init_rmb_flag(void)
{
    /* The full-width yuan sign in UTF-8 and GB18030, the won sign in EUC-KR. */
    static constexpr char utf8[] = "\xEF\xBF\xA5";
    static constexpr char gb18030[] = "\xA3\xA4";
    static constexpr char euc_kr[] = "\xA3\xDC";
    const char* symbol = euc_kr;
    if (global_calc_var.char_code == CALC_CHAR_CODE_UTF8) {
        symbol = utf8;
    } else if (global_calc_var.char_code == CALC_CHAR_CODE_GB18030) {
        symbol = gb18030;
    }
    std::memset(local_currency, 0, sizeof local_currency);
    std::memcpy(local_currency, symbol, std::strlen(symbol));
}

extern "C" void xdec_sys_init(void* session)
{
    xdec_init_rmb_flag();
    if (calc_var_get_xdec_enhanced(session) != 0) {
        g_xdec_calcing_len = XDEC_CALCING_LEN_ENHANCED;
        g_xdec_max_len = XDEC_MAX_LEN_ENHANCED;
    } else {
        g_xdec_calcing_len = XDEC_CALCING_LEN_PLAIN;
        g_xdec_max_len = XDEC_MAX_LEN_PLAIN;
    }
}
