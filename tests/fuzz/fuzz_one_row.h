/* The one-row column batch of string entries and the row-error context of
   a one-row run, as the batch fuzz targets build them around an input. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_ONE_ROW_H
#define ZIZ_TESTS_FUZZ_FUZZ_ONE_ROW_H

#include "client/zpi_diag.h"
#include "convert/cnvt_frame.h"

struct FuzzStringRow {
    colstr entry;
    uint8_t state = 1;
    coldata cd{};
    bdta_col col{};

    explicit FuzzStringRow(colstr e) : entry(e)
    {
        cd.capacity = 1;
        cd.states = &state;
        cd.values = &entry;
        col.all_present = 1;
        col.data = &cd;
    }
    FuzzStringRow(const FuzzStringRow&) = delete;
    FuzzStringRow& operator=(const FuzzStringRow&) = delete;
};

struct FuzzRowErr {
    uint8_t flag = 0;
    uint16_t status = 0;
    zpi_diag diag;
    zpi_row_err_info err{};

    FuzzRowErr()
    {
        zpi_init_diag(&diag, 3, nullptr);
        err = zpi_row_err_info{&diag, 0, 1, &flag, 1, &status, 0, 0, 1, 1};
    }
    ~FuzzRowErr() { zpi_deinit_diag(&diag); }
    FuzzRowErr(const FuzzRowErr&) = delete;
    FuzzRowErr& operator=(const FuzzRowErr&) = delete;
};

#endif
