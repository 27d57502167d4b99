#!/usr/bin/env bash
# Signing: a throw-away certificate with an encrypted key, tools/sign.sh on a copy of
# the stand-in installer, osslsigncode's own verification, the image checksum as
# pefile computes it, and an installation under Wine with the signed copy.
#   sign-test.sh BUILD_DIR
set -uo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
fail=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
pe_checksum_valid() { /usr/bin/python3 -c 'import pefile, sys; sys.exit(0 if pefile.PE(sys.argv[1]).verify_checksum() else 1)' "$1"; }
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
check "osslsigncode verifies the signature" osslsigncode verify -CAfile "$work/cert.pem" -in "$work/setup.exe" >/dev/null 2>&1
check "the signed installer's image checksum is valid" pe_checksum_valid "$work/setup.exe"

ORVIK_SIGNED_SETUP=$(winepath -w "$work/setup.exe" 2>/dev/null) wine "$build/e2e_tests.exe" \
  --gtest_filter='FlowTest.SignedInstallerInstalls' >"$build/signed.log" 2>&1
check "the signed installer installs under Wine" grep -q "\[  PASSED  \] 1 test" "$build/signed.log"

[ $fail -eq 0 ] && echo "signing: all checks passed"
exit $fail
