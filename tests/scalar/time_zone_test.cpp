/* Time zones: offsets validated, printed and parsed; the region table
   against Python's zoneinfo; look-ups through the hash index and the scan,
   in any letter case, before, during and after the index. */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "command.h"
#include "fake_calc_host.h"
#include "scalar/time_zone.h"
#include "temp_dir.h"

namespace {

TEST(TimeZoneOffset, RangePrintAndParts)
{
    for (int32_t ok : {-779, 0, 840, 1000})
        EXPECT_EQ(zqtime_tz_validate(ok), 0) << ok;
    for (int32_t bad : {-780, 841, 999, 1001, -32768})
        EXPECT_EQ(zqtime_tz_validate(bad), ZQTIME_ERR_ZONE) << bad;

    struct Case {
        int32_t zone;
        const char* text;
    };
    const Case texts[] = {{-330, "-05:30"}, {0, "+00:00"},   {840, "+14:00"},
                          {-779, "-12:59"}, {345, "+05:45"}, {-30, "-00:30"}};
    for (const Case& c : texts) {
        char out[ZQTIME_TZ_TEXT_SIZE] = "";
        EXPECT_EQ(zqtime_tz_to_str(c.zone, out), 0);
        EXPECT_STREQ(out, c.text);
    }
    char untouched[ZQTIME_TZ_TEXT_SIZE] = "keep";
    EXPECT_EQ(zqtime_tz_to_str(841, untouched), ZQTIME_ERR_ZONE);
    EXPECT_STREQ(untouched, "keep");

    zqtime v{};
    zqtime_set_tz(&v, -330);
    EXPECT_EQ(zqtime_get_tz(&v), -330);
    EXPECT_EQ(zqtime_get_zone_hour(&v), -5);
    EXPECT_EQ(zqtime_get_zone_min(&v), -30);
    zqtime_set_tz(&v, 345);
    EXPECT_EQ(zqtime_get_zone_hour(&v) * 100 + zqtime_get_zone_min(&v), 545);
}

TEST(TimeZoneOffset, ParsedAsAnHourToMinuteBody)
{
    struct Case {
        const char* text;
        int32_t rc, zone;
    };
    const Case cases[] = {
        {"+08:00", 0, 480},  {"-5:30", 0, -330},  {"8", 0, 480},
        {" - 12:59", 0, -779}, {"14:00", 0, 840}, {"14:01", ZQTIME_ERR_ZONE, 0},
        {"-12:60", ZQTIME_ERR_ZONE, 0}, {"--3:00", 0, 180}, {"", ZQTIME_ERR_ZONE, 0},
        {"Asia/Shanghai", ZQTIME_ERR_ZONE, 0},
        /* a large hour does not wrap into the range through 16 bits */
        {"1092:00", ZQTIME_ERR_ZONE, 0}, {"1000", ZQTIME_ERR_ZONE, 0},
    };
    for (const Case& c : cases) {
        int16_t zone = 12345;
        EXPECT_EQ(zqtime_check_time_zone(c.text, &zone), c.rc) << c.text;
        EXPECT_EQ(zone, c.rc == 0 ? c.zone : 12345) << c.text;
    }
}

/* Every look-up gives the same answer through the index and the scan. */
void expect_lookups(const char* when)
{
    SCOPED_TRACE(when);
    struct Case {
        const char* name;
        int32_t found;
        const char* offset;
    };
    const Case cases[] = {
        {"asia/shanghai", 1, "+08:00"},      {"ASIA/SHANGHAI", 1, "+08:00"},
        {"America/New_York", 1, "-04:00"},   {"europe/LONDON", 1, "+01:00"},
        {"Australia/Adelaide", 1, "+09:30"}, {"Pacific/Chatham", 1, "+12:45"},
        {"Pacific/Kiritimati", 1, "+14:00"}, {"Africa/Abidjan", 1, "+00:00"},
        {"zulu", 1, "+00:00"},               {"Asia/Nowhere", 0, ""},
        {"", 0, ""},                         {"Asia/Shanghai ", 0, ""},
    };
    for (const Case& c : cases) {
        char a[ZQTIME_TZ_TEXT_SIZE] = "", b[ZQTIME_TZ_TEXT_SIZE] = "";
        EXPECT_EQ(zqtime_time_zone_is_valid(c.name, a), c.found) << c.name;
        EXPECT_EQ(zqtime_time_zone_scan(c.name, b), c.found) << c.name;
        EXPECT_STREQ(a, c.offset) << c.name;
        EXPECT_STREQ(b, c.offset) << c.name;
    }
    const std::string long_name(ZQTIME_TZ_NAME_MAX + 1, 'A');
    EXPECT_EQ(zqtime_time_zone_is_valid(long_name.c_str(), nullptr), 0);
    /* every row is found through whichever path is active, in both cases */
    for (uint32_t i = 0; i < global_time_zone_count; ++i) {
        std::string lower = global_time_zone[i].name;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        char out[ZQTIME_TZ_TEXT_SIZE] = "";
        ASSERT_EQ(zqtime_time_zone_is_valid(lower.c_str(), out), 1) << lower;
        /* the first row of that name in any case answers */
        char first[ZQTIME_TZ_TEXT_SIZE] = "";
        ASSERT_EQ(zqtime_time_zone_scan(lower.c_str(), first), 1);
        EXPECT_STREQ(out, first) << lower;
    }
}

TEST(TimeZoneRegions, IndexAndScanAnswerAlikeAcrossInitAndDeinit)
{
    ziz_test::FakeCalcHost host;
    ASSERT_EQ(global_time_zone_info.built, 0);
    expect_lookups("before init");

    ASSERT_EQ(zqtime_time_zone_init(nullptr), 0);
    EXPECT_EQ(global_time_zone_info.built, 1);
    EXPECT_EQ(global_time_zone_info.n_nodes, global_time_zone_count);
    EXPECT_EQ(host.creates(), 1);
    EXPECT_EQ(host.last_request(), static_cast<uint32_t>(ZQTIME_TZ_HASH_SIZE));
    /* every node sits in the bucket of its upper-case name's fold */
    uint32_t in_buckets = 0;
    const zq_hash_table* table = global_time_zone_info.table;
    for (uint32_t c = 0; c < table->n_cells; ++c) {
        for (auto* n = static_cast<const zqtime_tz_node*>(table->cells[c].head); n != nullptr;
             n = n->bucket_next) {
            EXPECT_EQ(zq_hash_cell_of(n->fold, table->n_cells), c);
            ++in_buckets;
        }
    }
    EXPECT_EQ(in_buckets, global_time_zone_count);
    expect_lookups("with the index");

    zqtime_time_zone_deinit(nullptr);
    EXPECT_EQ(global_time_zone_info.built, 0);
    EXPECT_EQ(global_time_zone_info.head, nullptr);
    EXPECT_EQ(global_time_zone_info.table, nullptr);
    EXPECT_EQ(host.live_tables(), 0);
    expect_lookups("after deinit");
    /* deinit of an unbuilt index frees nothing */
    zqtime_time_zone_deinit(nullptr);
    EXPECT_EQ(host.frees(), 1);

    /* a host that gives no table leaves the scan in charge */
    host.set_hash_available(false);
    EXPECT_EQ(zqtime_time_zone_init(nullptr), 0);
    EXPECT_EQ(global_time_zone_info.built, 0);
    expect_lookups("without a table");
    /* init twice rebuilds without leaking the first index */
    host.set_hash_available(true);
    zqtime_time_zone_init(nullptr);
    zqtime_time_zone_init(nullptr);
    EXPECT_EQ(host.live_tables(), 1);
    zqtime_time_zone_deinit(nullptr);
    EXPECT_EQ(host.live_tables(), 0);
}

TEST(TimeZoneRegions, TableAgreesWithPythonZoneinfo)
{
    /* The table holds each tzdata zone and link name once: a northern
       region with the offset in force at 2025-07-01 12:00 UTC (its summer
       one), a southern region with its standard offset, also a southern
       station that keeps a northern calendar. The hemisphere is the
       latitude in zone.tab of the region or of the zone its link names;
       Python's zoneinfo reads the offsets and the saving independently of
       the C library the generator used. */
    std::set<std::string> seen;
    for (uint32_t i = 0; i < global_time_zone_count; ++i)
        EXPECT_TRUE(seen.insert(global_time_zone[i].name).second) << global_time_zone[i].name;
    EXPECT_EQ(global_time_zone_count, 598u);
    char troll[ZQTIME_TZ_TEXT_SIZE] = "";
    EXPECT_EQ(zqtime_time_zone_scan("Antarctica/Troll", troll), 1);
    EXPECT_STREQ(troll, "+00:00");

    if (ziz_test::run_command("python3 -c 'import zoneinfo; print(1)'") != "1")
        GTEST_SKIP() << "python3 with zoneinfo is missing";
    ziz_test::TempDir dir;
    const std::string list = dir.path() + "/rows.txt";
    {
        std::ofstream out(list);
        for (uint32_t i = 0; i < global_time_zone_count; ++i)
            out << global_time_zone[i].name << ' ' << global_time_zone[i].offset << '\n';
    }
    const std::string script =
        "import os, sys, zoneinfo, datetime\n"
        "base = next(p for p in zoneinfo.TZPATH if os.path.exists(p + '/zone.tab'))\n"
        "lat = {}\n"
        "for l in open(base + '/zone.tab', encoding='utf-8'):\n"
        "    if l.startswith('#') or not l.strip(): continue\n"
        "    f = l.rstrip('\\n').split('\\t')\n"
        "    lat[f[2]] = f[1][0] == '-' and f[1][1:5] != '0000'\n"
        "links = {}\n"
        "for l in open(base + '/tzdata.zi', encoding='ascii'):\n"
        "    f = l.split()\n"
        "    if f and f[0] == 'L': links[f[2]] = f[1]\n"
        "def south(n):\n"
        "    while n not in lat and n in links: n = links[n]\n"
        "    return lat.get(n, False)\n"
        "t = datetime.datetime(2025, 7, 1, 12, tzinfo=datetime.timezone.utc)\n"
        "bad = []\n"
        "souths = 0\n"
        "for line in open(sys.argv[1]):\n"
        "    name, text = line.split()\n"
        "    local = t.astimezone(zoneinfo.ZoneInfo(name))\n"
        "    off = local.utcoffset()\n"
        "    if south(name):\n"
        "        souths += 1\n"
        "        off -= local.dst()\n"
        "    m = int(off.total_seconds()) // 60\n"
        "    want = '%s%02d:%02d' % ('-' if m < 0 else '+', abs(m) // 60, abs(m) % 60)\n"
        "    if want != text: bad.append(name + ' ' + text + ' ' + want)\n"
        "names = set(l.split()[0] for l in open(sys.argv[1]))\n"
        "extra = sorted(zoneinfo.available_timezones() - names - {'localtime'})\n"
        "print(len(bad), len(extra), souths > 50, ';'.join(bad[:5] + extra[:5]))\n";
    const std::string py = dir.path() + "/check.py";
    std::ofstream(py) << script;
    const std::string answer = ziz_test::run_command("python3 " + py + " " + list);
    EXPECT_EQ(answer.substr(0, 9), "0 0 True ") << answer;
}

}  // namespace
