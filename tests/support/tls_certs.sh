#!/bin/sh
# Makes the certificates of the TLS tests in the folder given, with the
# openssl command line: a CA and a second, untrusted CA; a server key with
# certificates (for localhost, this host's name and 127.0.0.1) that are
# valid, expired, not yet valid and from the other CA; client certificates for alice and ALICE with a plain and a
# password-protected key ("key-secret"), and a key of no certificate.
set -eu
cd "$1"
host=$(hostname 2>/dev/null || echo localhost)
cat > ca.cnf <<CNF
[ca]
default_ca = zq
[zq]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
[server]
basicConstraints = CA:FALSE
subjectAltName = DNS:localhost,DNS:$host,IP:127.0.0.1
CNF
: > index.txt
echo 01 > serial
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
ca() { key "$1-key.pem"; openssl req -x509 -new -key "$1-key.pem" -subj "/CN=$2" -days 3650 -out "$1-cert.pem"; }
# sign NAME CN KEY CA FROM UNTIL [EXTENSIONS]
sign() {
  openssl req -new -key "$3" -subj "/CN=$2" -out "$1.csr"
  openssl ca -batch -config ca.cnf -cert "$4-cert.pem" -keyfile "$4-key.pem" -extensions "${7:-leaf}" \
    -startdate "$5" -enddate "$6" -notext -in "$1.csr" -out "$1-cert.pem" 2>/dev/null
}
ca ca zq-test-ca
ca other-ca zq-other-ca
key server-key.pem
key client-key.pem
# Another certificate's key, of another kind: OpenSSL refuses a key of the
# certificate's own kind that does not match it as soon as it is loaded.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other-key.pem 2>/dev/null
sign server localhost server-key.pem ca 20200101000000Z 20991231000000Z server
sign server-expired localhost server-key.pem ca 20200101000000Z 20210101000000Z server
sign server-future localhost server-key.pem ca 20980101000000Z 20991231000000Z server
sign server-untrusted localhost server-key.pem other-ca 20200101000000Z 20991231000000Z server
sign alice alice client-key.pem ca 20200101000000Z 20991231000000Z
sign ALICE ALICE client-key.pem ca 20200101000000Z 20991231000000Z
openssl pkey -in client-key.pem -aes256 -passout pass:key-secret -out client-key-enc.pem
# The TLCP server's signing and encryption keys, each with its password.
openssl pkey -in server-key.pem -aes256 -passout pass:sign-secret -out server-key-sign.pem
openssl pkey -in server-key.pem -aes256 -passout pass:enc-secret -out server-key-enc.pem
