/* The small control-file content that the hand-typed one-tablespace image
   holds, shared by the image and the storage tests. */
#ifndef ZIZ_TESTS_CTLFILE_CTL_TEST_CONTENT_H
#define ZIZ_TESTS_CTLFILE_CTL_TEST_CONTENT_H

#include <cstdlib>
#include <cstring>

#include "ctlfile/ctl_image.h"

namespace ziz_ctltest {

inline zqtime time_at(int16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                      uint8_t second, int16_t tz)
{
    zqtime t{};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.tz = tz;
    return t;
}

/* Database "ZQDB" with tablespace 4 "MAIN" (no files); t1 is the last
   start-up and the tablespace's creation, t2 its last change. */
inline ctl_info* small_content(const zqtime& t1, const zqtime& t2)
{
    ctl_info* info = ctl_info_create();
    strcpy(info->db_name, "ZQDB");
    info->svr_mode = 1;
    info->oguid = 0x11223344;
    info->global_version = 7;
    info->db_version = 0x7000B;
    info->sguid = 5;
    info->next_tsid = 5;
    info->pseg_version = 3;
    info->startup_cnt = 2;
    info->last_startup_time = t1;
    info->aux_version = 9;
    info->rpkg_level = 1;
    auto* ts = static_cast<ctl_ts*>(calloc(1, sizeof(ctl_ts)));
    ts->id = 4;
    strcpy(ts->name, "MAIN");
    ts->create_time = t1;
    ts->modify_time = t2;
    info->ts_first = info->ts_last = ts;
    info->n_ts = 1;
    return info;
}

} // namespace ziz_ctltest

#endif
