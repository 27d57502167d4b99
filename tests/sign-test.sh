#!/usr/bin/env bash
# Signing: a throw-away self-signed certificate with an encrypted key, a throw-away
# CA chain with a time-stamp authority answering on 127.0.0.1, the chain's key in a
# SoftHSM2 token of the test's own, tools/sign.sh on copies of the stand-in installer,
# osslsigncode's own verification, the image checksum as pefile computes it, and an
# installation under Wine with the signed copy.
#   sign-test.sh BUILD_DIR
set -uo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
fail=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
pe_checksum_valid() { /usr/bin/python3 -c 'import pefile, sys; sys.exit(0 if pefile.PE(sys.argv[1]).verify_checksum() else 1)' "$1"; }
verifies() { osslsigncode verify -CAfile "$1" -in "$2" >/dev/null 2>&1; } # verifies CA_FILE EXE
stamp_verifies() { # stamp_verifies TSA_CA_FILE EXE: the signature carries a time stamp that verifies
  osslsigncode verify -CAfile "$1" -TSA-CAfile "$1" -in "$2" 2>&1 | grep -q "^Timestamp Server Signature verification: ok"
}
tsaware() { /usr/bin/python3 -c 'import pefile, sys; sys.exit(0 if pefile.PE(sys.argv[1]).OPTIONAL_HEADER.DllCharacteristics & 0x8000 else 1)' "$1"; }
absent() { ! grep -q -F "$1" <<<"$2"; } # absent TEXT OUTPUT

work=$(mktemp -d)
responder=""
trap '[ -z "$responder" ] || kill "$responder" 2>/dev/null; rm -rf "$work"' EXIT
password="orvik-$RANDOM-$RANDOM"
printf '%s\n' "$password" >"$work/pass"
openssl req -x509 -newkey rsa:2048 -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Orvik Test Signing" -passout file:"$work/pass" >/dev/null 2>&1

check "the built installer's image checksum is valid" pe_checksum_valid "$build/setup.exe"
check "the built installer is terminal-server aware" tsaware "$build/setup.exe"

cp "$build/setup_standin.exe" "$work/setup.exe"
cp "$work/setup.exe" "$work/unsigned.exe"
out=$(SIGN_CERT="$work/missing.pem" SIGN_KEY="$work/key.pem" "$root/tools/sign.sh" "$work/setup.exe" 2>&1)
check "a missing certificate is told" grep -q "cannot read the certificate" <<<"$out"
check "a missing certificate leaves the installer untouched" cmp -s "$work/setup.exe" "$work/unsigned.exe"
out=$(SIGN_CERT="$work/cert.pem" SIGN_KEY="$work/key.pem" SIGN_PASS_FILE="$work/pass" "$root/tools/sign.sh" "$work/setup.exe" 2>&1)
check "signing succeeds" grep -q "signed and verified" <<<"$out"
check "a self-signed certificate signs without a time stamp, with a warning" grep -q "warning: no time stamp" <<<"$out"
check "the password shows nowhere in the output" absent "$password" "$out"
check "osslsigncode verifies the signature" verifies "$work/cert.pem" "$work/setup.exe"
check "the signed installer's image checksum is valid" pe_checksum_valid "$work/setup.exe"

# A chain as a CA issues it: a root, an intermediate, and the signing certificate,
# given with its intermediate in one file and verified against the root; the root
# also issues the time-stamp authority's certificate.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/root.key" -out "$work/root.pem" -days 2 \
  -subj "/CN=Orvik Test Root" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1
issue() { # issue NAME ISSUER SUBJECT EXTENSIONS
  openssl req -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.csr" -subj "$3" >/dev/null 2>&1
  printf '%b' "$4" >"$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/$2.pem" -CAkey "$work/$2.key" -CAcreateserial \
    -out "$work/$1.pem" -days 2 -extfile "$work/$1.ext" >/dev/null 2>&1
}
issue inter root "/CN=Orvik Test Intermediate" 'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n'
issue leaf inter "/CN=Orvik Test Signer" 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
issue tsa root "/CN=Orvik Test Time Stamps" 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n'
cat "$work/leaf.pem" "$work/inter.pem" >"$work/chain.pem"

# The time-stamp authority: openssl's RFC 3161 responder, answering SHA-256 requests
# only, behind a local HTTP server that stops by itself.
mkdir "$work/tsa"
cat >"$work/tsa.cnf" <<CNF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $work/tsa/serial
crypto_device = builtin
signer_cert = $work/tsa.pem
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256
accuracy = secs:1
ordering = no
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
echo 01 >"$work/tsa/serial"
/usr/bin/python3 "$root/tests/tsa-responder.py" "$work/tsa" "$work/tsa.cnf" "$work/tsa/port" 100 30 &
responder=$!
for _ in $(seq 100); do [ -s "$work/tsa/port" ] && break; sleep 0.1; done
check "the time-stamp responder listens" test -s "$work/tsa/port"
tsa_url="http://127.0.0.1:$(cat "$work/tsa/port" 2>/dev/null)/"

cp "$work/unsigned.exe" "$work/chained.exe"
out=$(SIGN_CERT="$work/chain.pem" SIGN_KEY="$work/leaf.key" SIGN_CA_FILE="$work/root.pem" SIGN_TIMESTAMP_URL="$tsa_url" \
  SIGN_TSA_CA_FILE="$work/root.pem" "$root/tools/sign.sh" "$work/chained.exe" 2>&1)
check "a CA-issued certificate with its intermediate signs and verifies against the root" grep -q "signed and verified" <<<"$out"
check "the chain verifies against the root alone" verifies "$work/root.pem" "$work/chained.exe"
check "the signature carries a time stamp that verifies" stamp_verifies "$work/root.pem" "$work/chained.exe"
check "a time-stamped signature is not warned about" absent "warning" "$out"
sha256_queries() { # every request the responder had asks for a SHA-256 imprint
  local q n=0
  for q in "$work"/tsa/query-*.tsq; do
    [ -f "$q" ] || return 1
    openssl ts -query -in "$q" -text 2>/dev/null | grep -q "Hash Algorithm: sha256" || return 1
    n=$((n + 1))
  done
  [ $n -gt 0 ]
}
check "the time stamp is an RFC 3161 one over SHA-256" sha256_queries
cp "$work/unsigned.exe" "$work/stamp-untrusted.exe"
out=$(SIGN_CERT="$work/chain.pem" SIGN_KEY="$work/leaf.key" SIGN_CA_FILE="$work/root.pem" SIGN_TIMESTAMP_URL="$tsa_url" \
  SIGN_TSA_CA_FILE="$work/cert.pem" "$root/tools/sign.sh" "$work/stamp-untrusted.exe" 2>&1)
check "a time stamp from an authority SIGN_TSA_CA_FILE does not trust is refused" grep -q "time stamp .* does not verify" <<<"$out"
check "a refused time stamp leaves the installer untouched" cmp -s "$work/stamp-untrusted.exe" "$work/unsigned.exe"
cp "$work/unsigned.exe" "$work/unstamped.exe"
out=$(SIGN_CERT="$work/chain.pem" SIGN_KEY="$work/leaf.key" SIGN_CA_FILE="$work/root.pem" \
  "$root/tools/sign.sh" "$work/unstamped.exe" 2>&1)
check "a CA-issued certificate without SIGN_TIMESTAMP_URL is refused, saying why" grep -q "no time stamp: without one" <<<"$out"
check "a refusal for want of a time stamp leaves the installer untouched" cmp -s "$work/unstamped.exe" "$work/unsigned.exe"
out=$(SIGN_CERT="$work/chain.pem" SIGN_KEY="$work/leaf.key" SIGN_CA_FILE="$work/root.pem" SIGN_NO_TIMESTAMP=1 \
  "$root/tools/sign.sh" "$work/unstamped.exe" 2>&1)
check "SIGN_NO_TIMESTAMP=1 signs without a time stamp" grep -q "signed and verified" <<<"$out"
check "SIGN_NO_TIMESTAMP=1 warns that the signature ends with the certificate" \
  grep -q "warning: no time stamp: the signature stops validating when the certificate expires" <<<"$out"
check "the signature signed with SIGN_NO_TIMESTAMP=1 verifies against the root" verifies "$work/root.pem" "$work/unstamped.exe"
cp "$work/unsigned.exe" "$work/untrusted.exe"
out=$(SIGN_CERT="$work/chain.pem" SIGN_KEY="$work/leaf.key" SIGN_NO_TIMESTAMP=1 "$root/tools/sign.sh" "$work/untrusted.exe" 2>&1)
check "without SIGN_CA_FILE a root the system does not trust does not verify" grep -q "does not verify" <<<"$out"
check "an unverified signature leaves the installer untouched" cmp -s "$work/untrusted.exe" "$work/unsigned.exe"
cp "$work/unsigned.exe" "$work/mismatch.exe"
out=$(SIGN_CERT="$work/chain.pem" SIGN_KEY="$work/inter.key" SIGN_CA_FILE="$work/root.pem" SIGN_NO_TIMESTAMP=1 \
  "$root/tools/sign.sh" "$work/mismatch.exe" 2>&1)
check "a key that is not the certificate's is refused" grep -q "does not belong to the certificate" <<<"$out"
check "a refused key leaves the installer untouched" cmp -s "$work/mismatch.exe" "$work/unsigned.exe"

# A key in a token: a SoftHSM2 token in the test's own folder holding the chain's
# signing key and, as a wrong one, the intermediate's. Every openssl and osslsigncode
# that sign.sh starts goes through a shim that logs its command line as ps shows it
# (and its environment), and sign.sh runs traced, so that a PIN on any command line
# or in any output would be seen.
module=/usr/lib/softhsm/libsofthsm2.so
check "SoftHSM2 is installed (tools/install-deps.sh)" test -f "$module"
mkdir -p "$work/softhsm/tokens" "$work/shim"
export SOFTHSM2_CONF=$work/softhsm/softhsm2.conf
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/softhsm/tokens" >"$SOFTHSM2_CONF"
pin="$((RANDOM % 9000 + 1000))$((RANDOM % 9000 + 1000))"
wrong_pin="$((RANDOM % 9000 + 1000))$((RANDOM % 9000 + 1000))"
[ "$wrong_pin" != "$pin" ] || wrong_pin="${pin}0"
printf '%s\n' "$pin" >"$work/pin"
printf '%s\n' "$wrong_pin" >"$work/wrong-pin"
softhsm2-util --init-token --free --label orvik-test --pin "$pin" --so-pin "$pin$pin" >/dev/null 2>&1
imported=0
for k in leaf:signer:01 inter:other:02; do
  IFS=: read -r name label id <<<"$k"
  openssl pkcs8 -topk8 -nocrypt -in "$work/$name.key" -out "$work/$name.p8" &&
    softhsm2-util --import "$work/$name.p8" --token orvik-test --label "$label" --id "$id" --pin "$pin" >/dev/null 2>&1 &&
    imported=$((imported + 1))
done
check "the test's token holds the two keys" test $imported -eq 2
for tool in openssl osslsigncode; do
  printf '#!/bin/sh\n{ tr "\\0" " " </proc/$$/cmdline; echo; tr "\\0" "\\n" </proc/$$/environ; } >>"%s"\nexec %s "$@"\n' \
    "$work/shim/log" "$(command -v $tool)" >"$work/shim/$tool"
  chmod +x "$work/shim/$tool"
done
token_sign() { # token_sign EXE KEY_LABEL PIN_FILE: sign.sh with a key in the token, traced and through the shims
  : >"$work/shim/log"
  SIGN_CERT="$work/chain.pem" SIGN_KEY="pkcs11:token=orvik-test;object=$2;type=private" SIGN_PKCS11_MODULE="$module" \
    SIGN_PIN_FILE="$3" SIGN_CA_FILE="$work/root.pem" SIGN_TIMESTAMP_URL="$tsa_url" SIGN_TSA_CA_FILE="$work/root.pem" \
    PATH="$work/shim:$PATH" bash -x "$root/tools/sign.sh" "$1" 2>&1
}
no_pin_anywhere() { # no_pin_anywhere OUTPUT: neither PIN in the output, the trace, or a command line or environment
  absent "$pin" "$1$(cat "$work/shim/log")" && absent "$wrong_pin" "$1$(cat "$work/shim/log")" && grep -q "osslsigncode\|openssl" "$work/shim/log"
}
not_signed() { ! grep -q "osslsigncode sign " "$work/shim/log"; } # osslsigncode never started to sign

cp "$work/unsigned.exe" "$work/token.exe"
out=$(token_sign "$work/token.exe" signer "$work/pin")
check "a key in a token signs through its PKCS#11 module" grep -q "signed and verified" <<<"$out"
check "the token-signed installer verifies against the chain's root" verifies "$work/root.pem" "$work/token.exe"
check "the token-signed installer carries a time stamp that verifies" stamp_verifies "$work/root.pem" "$work/token.exe"
check "the token-signed installer's image checksum is valid" pe_checksum_valid "$work/token.exe"
check "the PIN shows on no command line and in no output" no_pin_anywhere "$out"
cp "$work/unsigned.exe" "$work/token-mismatch.exe"
out=$(token_sign "$work/token-mismatch.exe" other "$work/pin")
check "a token key that is not the certificate's is refused" grep -q "does not belong to the certificate" <<<"$out"
check "a token key that is not the certificate's is refused before signing" not_signed
check "a refused token key leaves the installer untouched" cmp -s "$work/token-mismatch.exe" "$work/unsigned.exe"
cp "$work/unsigned.exe" "$work/token-wrong-pin.exe"
out=$(token_sign "$work/token-wrong-pin.exe" signer "$work/wrong-pin")
check "a wrong PIN is refused" grep -q "the token refused the PIN" <<<"$out"
check "a wrong PIN is refused before signing" not_signed
check "a wrong PIN leaves the installer untouched" cmp -s "$work/token-wrong-pin.exe" "$work/unsigned.exe"
check "a wrong PIN shows on no command line and in no output" no_pin_anywhere "$out"

ORVIK_SIGNED_SETUP=$(winepath -w "$work/setup.exe" 2>/dev/null) wine "$build/e2e_tests.exe" \
  --gtest_filter='FlowTest.SignedInstallerInstalls' >"$build/signed.log" 2>&1
check "the signed installer installs under Wine" grep -q "\[  PASSED  \] 1 test" "$build/signed.log"

[ $fail -eq 0 ] && echo "signing: all checks passed"
exit $fail
