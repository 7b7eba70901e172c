#!/usr/bin/env python3
"""Python's ipaddress as the independent reference of the IP text tests.

  ip_text_ref.py check FILE   one line per line of FILE: "4" for an IPv4
                              address, "6" for an IPv6 one, "-" for neither
  ip_text_ref.py random N SEED  N random IPv6 addresses, each line the
                              compressed form, a second spelling of it and
                              the exploded form, separated by blanks
"""
import ipaddress
import random
import sys


def kind(text):
    for cls, name in ((ipaddress.IPv4Address, "4"), (ipaddress.IPv6Address, "6")):
        try:
            cls(text)
            return name
        except ValueError:
            pass
    return "-"


def second_spelling(rng, addr):
    """Upper case, zeros written out, or a dotted tail (numbers below
    255: the tail's groups stop at 254)."""
    packed = addr.packed
    choice = rng.randrange(3)
    if choice == 0:
        return addr.compressed.upper()
    if choice == 1 or max(packed[12:]) > 254:
        return addr.exploded
    tail = ".".join(str(b) for b in packed[12:])
    if packed[:12] == bytes(10) + b"\xff\xff":
        return "::ffff:" + tail
    return ":".join(addr.exploded.split(":")[:6]) + ":" + tail


def random_addresses(n, seed):
    rng = random.Random(seed)
    for _ in range(n):
        shape = rng.randrange(4)
        groups = [rng.randrange(0x10000) for _ in range(8)]
        if shape == 1:
            start = rng.randrange(8)
            for i in range(start, min(8, start + rng.randrange(1, 8))):
                groups[i] = 0
        elif shape == 2:
            groups = [0, 0, 0, 0, 0, 0xFFFF, rng.randrange(0x10000), rng.randrange(0x10000)]
        elif shape == 3:
            groups = [0xFE80, 0, 0, 0] + groups[4:]
        value = 0
        for g in groups:
            value = value << 16 | g
        addr = ipaddress.IPv6Address(value)
        print(addr.compressed, second_spelling(rng, addr), addr.exploded)


def main():
    if sys.argv[1] == "check":
        with open(sys.argv[2], encoding="ascii") as f:
            for line in f.read().split("\n")[:-1]:
                print(kind(line))
    else:
        random_addresses(int(sys.argv[2]), int(sys.argv[3]))


main()
