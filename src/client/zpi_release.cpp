/* Small record steps of the statement and cache code: the row-number list
   of a batch, and the release of a message buffer's chained blocks and of
   the buffer itself. */
#include "client/zpi_rs_cache.h"

#include "client/mem_mgmt.h"
#include "client/msgbuf.h"

extern "C" {

void zpi_init_batch_info(zpi_batch_info* batch)
{
    batch->count = 0;
    batch->rows = nullptr;
}

void zpi_reset_batch_info(zpi_batch_info* batch)
{
    if (batch->rows != nullptr)
        di_free(&zpi_mem_mgmt, batch->rows);
    zpi_init_batch_info(batch);
}

void zpi_reset_batch_row_cnt(zpi_batch_info* batch) { batch->count = 0; }

void zpi_inc_batch_row_cnt(zpi_batch_info* batch, uint64_t row)
{
    batch->rows[batch->count] = row;
    batch->count++;
}

void zpi_deinit_msgbuf(msgbuf* buf)
{
    if (buf != nullptr)
        msgbuf_free_tail(buf);
}

void zpi_free_msgbuf_all(msgbuf* buf)
{
    if (buf == nullptr)
        return;
    msgbuf_free_tail(buf);
    di_free(&zpi_mem_mgmt, buf);
}

} // extern "C"
