#!/usr/bin/env bash
# Makes the keys and certificates the SSL library's tests read, in the folder given, with openssl
# and keytool: a root, an intermediate and a leaf; a leaf with an unknown critical extension; a
# client's certificate and key; an intermediate that expired and a leaf under it; a certificate
# valid past 2049; an MD5-signed leaf; a leaf with a 1024-bit key and one signed with SHA-1; a
# certificate issued by a leaf; a version 1 certificate; a DSA certificate; two authorities that
# certify each other; an ECDSA root and an ECDSA leaf with its key; a keytool certificate; the
# leaf's key as PKCS #1, PKCS #8 and PKCS #8 under PBE-MD5-DES with the password "secret".
# Everything is DER.
set -euo pipefail
out="$1"
cd "$out"
q() { "$@" >/dev/null 2>&1 || { echo "make-test-pki: failed: $*" >&2; exit 1; }; }

cat >ext.cnf <<'CNF'
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
[client_ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
[odd_ext]
1.2.3.4.5 = critical, DER:05:00
CNF

key() { q openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key"; }
csr() { q openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"; }
# issue NAME ISSUER EXTENSION-SECTION: NAME's request signed by ISSUER's certificate and key.
issue() {
    q openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 -sha256 \
        -extfile ext.cnf -extensions "$3" -out "$1.pem"
    q openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}

key root
q openssl req -x509 -new -key root.key -subj "/C=US/O=Test PKI/CN=Test Root" -days 3650 -sha256 \
    -config ext.cnf -extensions ca_ext -out root.pem
q openssl x509 -in root.pem -outform DER -out root.der
key inter && csr inter "/C=US/O=Test PKI/CN=Test Intermediate" && issue inter root ca_ext
key leaf && csr leaf "/C=US/O=Test PKI/CN=localhost" && issue leaf inter leaf_ext
key client && csr client "/C=US/O=Test PKI/CN=Test Client" && issue client inter client_ext
key odd && csr odd "/CN=Odd Leaf" && issue odd inter odd_ext

# An intermediate whose validity ended in 2021, through openssl ca, which takes explicit dates.
mkdir -p ca && : >ca/index.txt && echo 01 >ca/serial
cat >ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
database = ca/index.txt
serial = ca/serial
new_certs_dir = ca
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
CNF
key old && csr old "/CN=Expired Intermediate"
q openssl ca -batch -config ca.cnf -cert root.pem -keyfile root.key -in old.csr -startdate 20200101000000Z \
    -enddate 20210101000000Z -extfile ext.cnf -extensions ca_ext -notext -out old.pem
q openssl x509 -in old.pem -outform DER -out old.der
key young && csr young "/CN=Leaf Under Expired" && issue young old leaf_ext

# Valid past 2049, so its end is a GeneralizedTime; signed with MD5.
key long && q openssl req -x509 -new -key long.key -subj "/CN=Long Lived" -days 12000 -outform DER -out long.der
key weak && csr weak "/CN=MD5 Leaf"
q openssl x509 -req -in weak.csr -CA inter.pem -CAkey inter.key -CAcreateserial -days 3650 -md5 -extfile ext.cnf \
    -extensions leaf_ext -outform DER -out weak.der

# Leaves for localhost that today's security level refuses: a 1024-bit RSA key (its key as PKCS #8),
# and the leaf's own key in a certificate signed with SHA-1.
q openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out small.key
csr small "/C=US/O=Test PKI/CN=localhost" && issue small inter leaf_ext
q openssl pkcs8 -topk8 -nocrypt -in small.key -outform DER -out small-pkcs8.der
q openssl x509 -req -in leaf.csr -CA inter.pem -CAkey inter.key -CAcreateserial -days 3650 -sha1 -extfile ext.cnf \
    -extensions leaf_ext -outform DER -out sha1leaf.der

# A certificate issued by the leaf, which is no authority.
key rogue && csr rogue "/CN=Rogue" && issue rogue leaf leaf_ext

# Version 1: no extensions at all.
key v1 && csr v1 "/CN=Version One"
q openssl x509 -req -in v1.csr -key v1.key -days 3650 -sha256 -outform DER -out v1.der

# A DSA key.
q openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsa.params
q openssl genpkey -paramfile dsa.params -out dsa.key
q openssl req -x509 -new -key dsa.key -subj "/CN=DSA" -days 3650 -outform DER -out dsa.der

# Two authorities that certify each other.
for n in a b; do
    key "$n"
    q openssl req -x509 -new -key "$n.key" -subj "/CN=Cross $n" -days 3650 -config ext.cnf -extensions ca_ext \
        -out "$n.pem"
    csr "$n" "/CN=Cross $n"
done
issue a b ca_ext && mv a.der a-by-b.der && mv a.pem a-by-b.pem
q openssl req -x509 -new -key a.key -subj "/CN=Cross a" -days 3650 -config ext.cnf -extensions ca_ext -out a.pem
issue b a ca_ext && mv b.der b-by-a.der
key crossleaf && csr crossleaf "/CN=Cross Leaf" && issue crossleaf a leaf_ext

# ECDSA keys (P-256): a root of their own, and a leaf for localhost under the RSA intermediate
# with its key as PKCS #8.
ec() { q openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"; }
ec ecroot
q openssl req -x509 -new -key ecroot.key -subj "/CN=EC Root" -days 3650 -config ext.cnf -extensions ca_ext \
    -outform DER -out ecroot.der
ec ecleaf && csr ecleaf "/C=US/O=Test PKI/CN=localhost" && issue ecleaf inter leaf_ext
q openssl pkcs8 -topk8 -nocrypt -in ecleaf.key -outform DER -out ecleaf-pkcs8.der

# The leaf's key in the three private-key forms.
q openssl rsa -in leaf.key -traditional -outform DER -out leaf-pkcs1.der
q openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out leaf-pkcs8.der
q openssl pkcs8 -topk8 -v1 PBE-MD5-DES -provider legacy -provider default -in leaf.key -passout pass:secret \
    -outform DER -out leaf-pbe.der

q openssl pkcs8 -topk8 -nocrypt -in client.key -outform DER -out client-pkcs8.der

# A certificate from keytool.
q keytool -genkeypair -keyalg RSA -keysize 2048 -alias kt -dname "CN=Keytool, O=Test PKI" -validity 3650 \
    -keystore kt.p12 -storetype PKCS12 -storepass changeit -keypass changeit
q keytool -exportcert -alias kt -keystore kt.p12 -storepass changeit -file keytool.der
