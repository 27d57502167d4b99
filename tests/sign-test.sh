#!/usr/bin/env bash
# Signing: a throw-away self-signed certificate with an encrypted key and a throw-away
# CA chain, tools/sign.sh on copies of the stand-in installer, osslsigncode's own
# verification, the image checksum as pefile computes it, and an installation under
# Wine with the signed copy.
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
tsaware() { /usr/bin/python3 -c 'import pefile, sys; sys.exit(0 if pefile.PE(sys.argv[1]).OPTIONAL_HEADER.DllCharacteristics & 0x8000 else 1)' "$1"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
check "the password shows nowhere in the output" test "$(grep -c -F "$password" <<<"$out")" -eq 0
check "osslsigncode verifies the signature" verifies "$work/cert.pem" "$work/setup.exe"
check "the signed installer's image checksum is valid" pe_checksum_valid "$work/setup.exe"

# A chain as a CA issues it: a root, an intermediate, and the signing certificate,
# given with its intermediate in one file and verified against the root.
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
cat "$work/leaf.pem" "$work/inter.pem" >"$work/chain.pem"
cp "$work/unsigned.exe" "$work/chained.exe"
out=$(SIGN_CERT="$work/chain.pem" SIGN_KEY="$work/leaf.key" SIGN_CA_FILE="$work/root.pem" "$root/tools/sign.sh" "$work/chained.exe" 2>&1)
check "a CA-issued certificate with its intermediate signs and verifies against the root" grep -q "signed and verified" <<<"$out"
check "the chain verifies against the root alone" verifies "$work/root.pem" "$work/chained.exe"
cp "$work/unsigned.exe" "$work/untrusted.exe"
out=$(SIGN_CERT="$work/chain.pem" SIGN_KEY="$work/leaf.key" "$root/tools/sign.sh" "$work/untrusted.exe" 2>&1)
check "without SIGN_CA_FILE a root the system does not trust does not verify" grep -q "does not verify" <<<"$out"
check "an unverified signature leaves the installer untouched" cmp -s "$work/untrusted.exe" "$work/unsigned.exe"
cp "$work/unsigned.exe" "$work/mismatch.exe"
out=$(SIGN_CERT="$work/chain.pem" SIGN_KEY="$work/inter.key" SIGN_CA_FILE="$work/root.pem" "$root/tools/sign.sh" "$work/mismatch.exe" 2>&1)
check "a key that is not the certificate's is refused" grep -q "does not belong to the certificate" <<<"$out"
check "a refused key leaves the installer untouched" cmp -s "$work/mismatch.exe" "$work/unsigned.exe"

ORVIK_SIGNED_SETUP=$(winepath -w "$work/setup.exe" 2>/dev/null) wine "$build/e2e_tests.exe" \
  --gtest_filter='FlowTest.SignedInstallerInstalls' >"$build/signed.log" 2>&1
check "the signed installer installs under Wine" grep -q "\[  PASSED  \] 1 test" "$build/signed.log"

[ $fail -eq 0 ] && echo "signing: all checks passed"
exit $fail
