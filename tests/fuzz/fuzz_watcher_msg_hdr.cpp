/* The header reader and the envelope on arbitrary bytes: the header reader
   refuses or reads a header within msg_len and msg_len within what arrived,
   and a header filled from what it read reads back equal; opening a sealed
   copy of any bytes gives them back; opening arbitrary bytes never reads
   past the length given; every code has a name. */
#include "watcher_msg_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wm_fuzz::Input in;
    if (!wm_fuzz::split(data, size, in))
        return 0;
    switch (in.which % 4) {
    case 0: {
        int16_t cmd;
        int32_t value, env_value;
        uint16_t env_offset;
        char name[17];
        const int32_t rc = nmsg_udp_get_msg_header(in.msg.data(), in.n, &cmd, &value, name,
                                                   &env_value, &env_offset);
        FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
        if (rc == 0) {
            wm_fuzz::check_msg_len(in.msg, in.n);
            wm_fuzz::check_text(name, 17);
            uint8_t again[64];
            nmsg_udp_fill_msg_header(again, sizeof again, cmd, value, name);
            nmsg_udp_set_len(again, 64);
            int16_t cmd2;
            int32_t value2;
            char name2[17];
            FUZZ_CHECK(nmsg_udp_get_msg_header(again, 64, &cmd2, &value2, name2, nullptr,
                                               nullptr) == 0);
            FUZZ_CHECK(cmd2 == cmd && value2 == value && strcmp(name, name2) == 0);
        }
        break;
    }
    case 1: {
        /* Any body, sealed with a key and the rest split into two items. */
        const uint32_t body = in.n / 2, rest = in.n - body;
        wm_fuzz::Bytes msg(64 + body + 2 + 64 + 2 + rest + 2);
        nmsg_udp_fill_msg_header(msg.data(), (uint32_t)msg.size(), (int16_t)in.which, (int32_t)in.n,
                                 "FUZZ");
        if (body != 0)
            memcpy(msg.data() + 64, in.msg.data(), body);
        uint8_t key[64];
        for (int i = 0; i < 64; ++i)
            key[i] = (uint8_t)(in.which + i);
        const uint8_t* second = in.msg.data() + body;
        const uint32_t len = nmsg_udp_envelope(msg.data(), (uint32_t)msg.size(), 64 + body, 7,
                                               second, nullptr, (uint16_t)rest, 0, key);
        if (msg.size() > 0xFFFF) {
            FUZZ_CHECK(len == 0);
            break;
        }
        FUZZ_CHECK(len == msg.size());
        wm_fuzz::Bytes plain = msg;
        for (size_t i = 5; i < plain.size(); ++i)
            plain[i] ^= plain[4];
        FUZZ_CHECK(nmsg_udp_unenvelope(msg.data(), len) == 0);
        FUZZ_CHECK(msg == plain);
        FUZZ_CHECK(rest == 0 || memcmp(msg.data() + 64 + body + 68, second, rest) == 0);
        break;
    }
    case 2: {
        wm_fuzz::Bytes copy = in.msg;
        const int32_t rc = nmsg_udp_unenvelope(copy.data(), in.n);
        FUZZ_CHECK(rc == 0 || rc == -1);
        if (in.n < 5)
            FUZZ_CHECK(rc == -1 && copy == in.msg);
        break;
    }
    default: {
        int32_t code = 0;
        if (in.n != 0)
            memcpy(&code, in.msg.data(), in.n < 4 ? in.n : 4);
        const char* name = nmsg_udp_get_cmd_str(code);
        FUZZ_CHECK(name != nullptr && name[0] != '\0');
        if (code < 0 || code > 241)
            FUZZ_CHECK(strcmp(name, "UNKNOWN") == 0);
        break;
    }
    }
    return 0;
}
