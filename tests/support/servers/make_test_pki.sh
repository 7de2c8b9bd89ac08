#!/usr/bin/env bash
# Makes the test PKI in the directory given: a root CA and server certificates signed by it, all
# with fresh keys, so that nothing checked in can expire or leak.
#
#   ca.pem                       the root CA (trusted by the tests through an explicit setting)
#   server.pem / server.key      good for localhost, 127.0.0.1 and ::1
#   expired.pem / expired.key    the same names, valid only in 2020
#   wronghost.pem / wronghost.key  good only for wrong-host.test
#   selfsigned.pem / selfsigned.key  the right names, but signed by itself
#   chain-server.pem             server.pem followed by ca.pem (for servers that want one file)
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
umask 077

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key ca.key
openssl req -x509 -new -key ca.key -sha256 -days 30 -subj "/CN=Varnock Test Root CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out ca.pem 2>/dev/null

mkdir -p ca-db
: > ca-db/index.txt
echo 1000 > ca-db/serial
cat > ca.cnf <<CNF
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = $PWD/ca-db
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
certificate = $PWD/ca.pem
private_key = $PWD/ca.key
default_md = sha256
policy = any_policy
unique_subject = no
copy_extensions = none
[ any_policy ]
commonName = supplied
[ server_ext ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = \${ENV::SAN}
CNF

# sign NAME CN SAN STARTDATE ENDDATE
sign() {
    key "$1.key"
    openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr" 2>/dev/null
    SAN=$3 openssl ca -batch -config ca.cnf -extensions server_ext -notext \
        -startdate "$4" -enddate "$5" -in "$1.csr" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr"
}

now=$(date -u +%Y%m%d%H%M%SZ -d '-1 day')
later=$(date -u +%Y%m%d%H%M%SZ -d '+20 days')
loopback="DNS:localhost,IP:127.0.0.1,IP:::1"
sign server localhost "$loopback" "$now" "$later"
sign expired localhost "$loopback" 20200101000000Z 20201231000000Z
sign wronghost wrong-host.test "DNS:wrong-host.test" "$now" "$later"

key selfsigned.key
openssl req -x509 -new -key selfsigned.key -sha256 -days 30 -subj "/CN=localhost" \
    -addext "subjectAltName=$loopback" -addext "basicConstraints=CA:FALSE" \
    -out selfsigned.pem 2>/dev/null

cat server.pem ca.pem > chain-server.pem
