/* A wallet writer of the tests' own, in Python: zlib's CRC-32, hashlib's
   digests, `openssl enc` for the body and `openssl pkeyutl` for the
   passwords, never the library. */
#ifndef ZIZ_TESTS_CLIENT_MKSTORE_WRITER_H
#define ZIZ_TESTS_CLIENT_MKSTORE_WRITER_H

namespace ziz_test {

/* Writes a wallet from hand-given fields. argv: folder, key.pem, format
   version, code page, cipher id, hash id, wallet password, variant; the
   entries come as lines "word<TAB>name<TAB>user<TAB>password" (hex). */
inline constexpr const char* kMksWalletWriter = R"PY(
import hashlib, os, re, struct, subprocess, sys, zlib
folder, pem, version, cp, cipher, hashid, wpwd, variant, entries = sys.argv[1:10]
version, cp, cipher, hashid = int(version), int(cp), int(cipher), int(hashid)
H = {4608: hashlib.sha1, 2304: hashlib.sha256}[hashid]
def run(args, data=None):
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout
def lv(b): return struct.pack('<i', len(b)) + b
txt = run(['openssl', 'rsa', '-in', pem, '-text', '-noout']).decode()
def num(name):
    m = re.search(name + r':\s*\n((?:\s+[0-9a-f:]+\n)+)', txt)
    return int(re.sub(r'[\s:]', '', m.group(1)), 16)
e = int(re.search(r'publicExponent: (\d+)', txt).group(1))
nums = [num('modulus'), e, num('privateExponent'), num('prime1'), num('prime2'),
        num('exponent1'), num('exponent2'), num('coefficient')]
rsa = struct.pack('<I', 0) + b''.join(lv(n.to_bytes((n.bit_length() + 7) // 8, 'big')) for n in nums)
pwdig = H(wpwd.encode()).digest()
field1 = lv(pwdig)
if variant == 'field1_short':
    field1 = lv(pwdig[:-1])
recs = []
for line in open(entries).read().splitlines():
    word, name, user, pw = line.split('\t')
    name, user, pw = bytes.fromhex(name), bytes.fromhex(user), bytes.fromhex(pw)
    ct = run(['openssl', 'pkeyutl', '-encrypt', '-inkey', pem, '-pkeyopt', 'rsa_padding_mode:pkcs1'], pw)
    dig = H(pw).digest()
    if variant == 'bad_entry_digest':
        dig = H(pw + b'x').digest()
    recs.append(struct.pack('<i', int(word)) + lv(name) + lv(user) + lv(ct + dig))
rest = lv(rsa) + struct.pack('<i', len(recs)) + b''.join(recs)
if version >= 2:
    rest += lv(b'-----BEGIN RSA PRIVATE KEY-----\n')
if variant == 'trailing':
    rest += b'\0\0\0\0'
dec = field1 + rest
keytime = struct.pack('<HBBBBB', 2026, 12, 17, 4, 5, 6) + (123456).to_bytes(3, 'little') + struct.pack('<h', 480)
ctime = struct.pack('<HBBBBB', 2026, 12, 16, 23, 59, 59) + bytes(3) + struct.pack('<h', 480)
key = hashlib.sha256(keytime + pwdig).digest()
enc = run(['openssl', 'enc', '-e', '-des-ede-cfb', '-K', key[:16].hex(), '-iv', b'Zoquen z'.hex()], rest)
stored = field1 + enc
declen = len(dec) + (1 if variant == 'declen_plus' else 0)
head = b'ZQFILE' + struct.pack('<II', 0x63000006, 0x01020304) + struct.pack('<HBBBBB', 2026, 12, 16, 23, 59, 59)
head += bytes(60 - len(head))
head += struct.pack('<I', zlib.crc32(head))
wh = struct.pack('<ii', version, declen) + ctime + keytime
wh += struct.pack('<IIIiIi', cipher, hashid, zlib.crc32(dec), len(stored), zlib.crc32(stored), cp)
path = os.path.join(folder, 'zuzeviro.prikey')
open(path, 'wb').write(head + wh + stored)
os.chmod(path, 0o600)
print(len(dec))
)PY";

}  // namespace ziz_test

#endif
