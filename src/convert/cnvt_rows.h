/* The per-row steps of the batch loop, inline so that a converter's loop
   pays no call for them: the physical row, the NULL test, the row check
   and the writing of the bound arrays. zpi_check_data_valid and
   zpi_set_ind_oct_len_ex are these steps as exported calls. */
#ifndef ZIZ_CONVERT_CNVT_ROWS_H
#define ZIZ_CONVERT_CNVT_ROWS_H

#include "convert/cnvt_frame.h"

namespace ziz_convert {

inline uint32_t physical_row(const bdta_col* col, uint32_t row)
{
    return col->selector != nullptr ? col->selector[row] : row;
}

/* The value array's element at a physical row, read through memcpy (the
   batch makes no alignment promise to its callers). */
template <typename E>
inline E element(const bdta_col* col, uint32_t phys)
{
    E e;
    __builtin_memcpy(&e, static_cast<const unsigned char*>(col->data->values) + sizeof(E) * phys,
                     sizeof e);
    return e;
}

/* The element of a logical row. */
template <typename E>
inline E row_element(const bdta_col* col, uint32_t row)
{
    return element<E>(col, physical_row(col, row));
}

/* A run of batch rows as the row loops read it. */
struct Run {
    const bdta_col* col;
    const zpi_dtype_info* type;
    const zpi_zone_info* zone;
};

/* Null when the state byte with bit 3 cleared is 0; a column flagged all
   present is never looked at row by row. */
inline bool row_is_null(const bdta_col* col, uint32_t row)
{
    if (col->all_present != 0)
        return false;
    return (col->data->states[physical_row(col, row)] & ~0x08u) == 0;
}

inline bool check_row(const bdta_col* col, uint32_t row, zpi_row_err_info* err, int64_t* ind,
                      uint32_t out)
{
    if (err->err_flags[out] == 1)
        return false;
    if (!row_is_null(col, row))
        return true;
    if (ind != nullptr)
        ind[out] = ZPI_NULL_DATA;
    else
        zpi_set_err_info_code(err, ZPI_CNVT_BAD_INDICATOR, out);
    return false;
}

inline void set_ind_oct_len(int64_t oct_len, int64_t len, int64_t* ind, int64_t* oct_arr,
                            int64_t* len_arr, uint32_t row)
{
    if (ind != nullptr && ind == oct_arr) {
        ind[row] = oct_len;
    } else if (oct_len == ZPI_NULL_DATA) {
        if (ind != nullptr)
            ind[row] = ZPI_NULL_DATA;
    } else {
        if (ind != nullptr)
            ind[row] = 0;
        if (oct_arr != nullptr)
            oct_arr[row] = oct_len;
    }
    if (len_arr != nullptr)
        len_arr[row] = len;
}

}  // namespace ziz_convert

#endif
