/* Literal-to-parameter rewriting on arbitrary SQL: the first byte picks
   the rebuild mode, column encryption, the escape option and numbers as
   decimals; the rest (to its first NUL) is the text. A rewritten text has
   exactly one marker per extracted literal (when the input holds no "?"
   of its own), one 13-byte description per literal with a known type and
   scale 0, and a value area that its lengths walk exactly. */
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "statement/zpi_c2p.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t opts = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1),
                           strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
    zpi_c2p_info st;
    const int32_t mode = (opts & 3) == 3 ? -1 : (opts & 3) - 1;
    const uint8_t fe = (opts >> 2) & 1;
    zpi_init_c2p_info_low(&st, 1, 1, (opts >> 3) & 1, fe, (opts >> 4) & 1, mode);
    const int32_t rc = zpi_gen_c2p_sql(&st, text.c_str());
    FUZZ_CHECK(rc == 0 || rc == -1 || rc == -2);
    if (rc == 0) {
        FUZZ_CHECK(st.descs_used == st.n_lits * ZPI_C2P_DESC_SIZE);
        for (uint32_t i = 0; i < st.n_lits; i++) {
            const uint8_t* d = st.descs + i * ZPI_C2P_DESC_SIZE;
            const int32_t type = d[1] | d[2] << 8 | d[3] << 16 | d[4] << 24;
            FUZZ_CHECK(d[0] == 0);
            FUZZ_CHECK(type == ZPI_C2P_INTEGER || type == ZPI_C2P_BIGINT ||
                       type == ZPI_C2P_DOUBLE || type == ZPI_C2P_DEC ||
                       type == ZPI_C2P_VARBINARY || type == ZPI_C2P_VARCHAR);
            FUZZ_CHECK(d[9] == 0 && d[10] == 0 && d[11] == 0 && d[12] == 0);
        }
        uint32_t at = 0;
        for (uint32_t i = 0; i < st.n_lits; i++) {
            FUZZ_CHECK(at + 2 <= st.vals_used);
            at += 2 + (st.vals[at] | st.vals[at + 1] << 8);
        }
        FUZZ_CHECK(at == st.vals_used);
        FUZZ_CHECK(st.text != nullptr && std::strlen(st.text) == st.text_len);
        if (text.find('?') == std::string::npos) {
            const std::string out(st.text, st.text_len);
            const std::string marker = fe ? " :<?> " : "?";
            uint32_t markers = 0;
            for (size_t p = out.find(marker); p != std::string::npos;
                 p = out.find(marker, p + marker.size()))
                markers++;
            FUZZ_CHECK(markers == st.n_lits);
        }
    }
    zpi_free_c2p_ptrs(&st);
    return 0;
}
