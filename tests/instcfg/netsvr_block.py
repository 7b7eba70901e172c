#!/usr/bin/env python3
"""The zqnetsvr.ini exchange block of a generated service network, encoded
field by field from the block's layout with struct (little-endian, no
padding), printed as hex: the configuration node (id 0, CFG, 10.0.0.1:5000),
then self (server 1), then servers 2..S, each with U users.

Usage: netsvr_block.py S U
"""
import struct
import sys


def text16(b):
    return struct.pack('<H', len(b)) + b


def server_host(i):
    return b'10.%d.%d.1' % (i // 256, i % 256)


def user(uid, sid, k):
    host = b'10.9.%d.%d' % (k, sid % 250 + 1)
    return (struct.pack('<H', uid) + text16(b'NETUSR') + text16(b'U%d' % uid) + struct.pack('<H', sid)
            + struct.pack('<B', len(host)) + host + struct.pack('<H', 7000 + k))


def server(sid, section, name, addrs, users):
    out = struct.pack('<H', sid) + text16(section) + text16(name) + struct.pack('<I', len(addrs))
    for host, port in addrs:
        out += text16(host) + struct.pack('<H', port)
    out += struct.pack('<I', len(addrs)) + b''.join(struct.pack('<H', p) for _, p in addrs)
    return out + struct.pack('<H', len(users)) + b''.join(users)


def main():
    servers, users = int(sys.argv[1]), int(sys.argv[2])
    records = [server(0, b'NETCFG', b'CFG', [(b'10.0.0.1', 5000)], [])]
    for i in range(1, servers + 1):
        records.append(server(i, b'NETSVR', b'S%d' % i, [(server_host(i), 6000 + i)],
                              [user((i - 1) * users + k, i, k) for k in range(users)]))
    block = struct.pack('<II', len(records), 0) + b''.join(records)
    sys.stdout.write(block.hex())


if __name__ == '__main__':
    main()
