#!/usr/bin/env bash
# Signs an installer in place with an Authenticode signature (Debian's osslsigncode)
# and verifies the result; the file is replaced only by a verified, signed copy.
#   SIGN_CERT=cert.pem SIGN_KEY=key.pem [SIGN_PASS_FILE=file] [SIGN_TIMESTAMP_URL=url] \
#     tools/sign.sh build/setup.exe
# The key's password is read by osslsigncode from SIGN_PASS_FILE: it never appears on
# a command line, in the build tree or in a log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:?usage: tools/sign.sh EXE}
fail() { echo "sign: $*" >&2; exit 2; }

[ -n "${SIGN_CERT:-}" ] || fail "SIGN_CERT is not set (the signing certificate, PEM or DER)"
[ -n "${SIGN_KEY:-}" ] || fail "SIGN_KEY is not set (the certificate's private key)"
[ -r "$SIGN_CERT" ] && [ -f "$SIGN_CERT" ] || fail "cannot read the certificate $SIGN_CERT; $exe is left as it was"
[ -r "$SIGN_KEY" ] && [ -f "$SIGN_KEY" ] || fail "cannot read the key $SIGN_KEY; $exe is left as it was"
if [ -n "${SIGN_PASS_FILE:-}" ]; then
  [ -r "$SIGN_PASS_FILE" ] && [ -f "$SIGN_PASS_FILE" ] || fail "cannot read the password file $SIGN_PASS_FILE"
fi
[ -f "$exe" ] || fail "no installer at $exe"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (tools/install-deps.sh installs it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=(sign -certs "$SIGN_CERT" -key "$SIGN_KEY" -n "Orvik Browser Setup" -h sha256)
[ -n "${SIGN_PASS_FILE:-}" ] && args+=(-readpass "$SIGN_PASS_FILE")
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$SIGN_TIMESTAMP_URL")
osslsigncode "${args[@]}" -in "$exe" -out "$work/signed.exe" >"$work/sign.log" 2>&1 ||
  { sed 's/^/sign: /' "$work/sign.log" >&2; fail "signing failed; $exe is left as it was"; }
# The signature covers the image checksum; osslsigncode writes a valid one.
osslsigncode verify -CAfile "$SIGN_CERT" -in "$work/signed.exe" >"$work/verify.log" 2>&1 ||
  { sed 's/^/sign: /' "$work/verify.log" >&2; fail "the signed file does not verify; $exe is left as it was"; }
mv "$work/signed.exe" "$exe"
echo "signed and verified: $exe"
