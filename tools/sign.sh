#!/usr/bin/env bash
# Signs an installer in place with an Authenticode signature (Debian's osslsigncode)
# and verifies the result; the file is replaced only by a verified, signed copy.
#   SIGN_CERT=cert.pem SIGN_KEY=key.pem [SIGN_PASS_FILE=file] [SIGN_CA_FILE=roots.pem] \
#     [SIGN_TIMESTAMP_URL=url] tools/sign.sh build/setup.exe
# SIGN_CERT holds the signing certificate, followed by the intermediate certificates
# of its chain (all are embedded in the signature). The signed file is verified
# against SIGN_CA_FILE when given, else against the certificate itself when it is
# self-signed, else against the system's trust store. The key's password is read by
# osslsigncode and openssl from SIGN_PASS_FILE: it never appears on a command line,
# in the build tree or in a log.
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
if [ -n "${SIGN_CA_FILE:-}" ]; then
  [ -r "$SIGN_CA_FILE" ] && [ -f "$SIGN_CA_FILE" ] || fail "cannot read the CA file $SIGN_CA_FILE; $exe is left as it was"
fi
[ -f "$exe" ] || fail "no installer at $exe"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (tools/install-deps.sh installs it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The signing certificate is the first of the file (PEM or DER).
openssl x509 -in "$SIGN_CERT" -out "$work/leaf.pem" 2>/dev/null ||
  openssl x509 -inform DER -in "$SIGN_CERT" -out "$work/leaf.pem" 2>/dev/null ||
  fail "$SIGN_CERT holds no certificate; $exe is left as it was"
# A key that is not the certificate's would sign with a signature nobody can verify.
passin=()
[ -n "${SIGN_PASS_FILE:-}" ] && passin=(-passin "file:$SIGN_PASS_FILE")
openssl pkey -in "$SIGN_KEY" "${passin[@]}" -pubout -out "$work/key.pub" 2>/dev/null ||
  fail "cannot read the key $SIGN_KEY (a wrong password?); $exe is left as it was"
openssl x509 -in "$work/leaf.pem" -noout -pubkey -out "$work/cert.pub" 2>/dev/null
cmp -s "$work/key.pub" "$work/cert.pub" ||
  fail "the key $SIGN_KEY does not belong to the certificate in $SIGN_CERT; $exe is left as it was"
# What the signature is verified against.
if [ -n "${SIGN_CA_FILE:-}" ]; then
  trusted=$SIGN_CA_FILE
elif openssl verify -no-CApath -no-CAstore -CAfile "$work/leaf.pem" "$work/leaf.pem" >/dev/null 2>&1; then
  # Self-signed: the certificate is its own root.
  trusted=$work/leaf.pem
else
  trusted=/etc/ssl/certs/ca-certificates.crt
fi
args=(sign -certs "$SIGN_CERT" -key "$SIGN_KEY" -n "Orvik Browser Setup" -h sha256)
[ -n "${SIGN_PASS_FILE:-}" ] && args+=(-readpass "$SIGN_PASS_FILE")
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$SIGN_TIMESTAMP_URL")
osslsigncode "${args[@]}" -in "$exe" -out "$work/signed.exe" >"$work/sign.log" 2>&1 ||
  { sed 's/^/sign: /' "$work/sign.log" >&2; fail "signing failed; $exe is left as it was"; }
# The signature covers the image checksum; osslsigncode writes a valid one.
verify=(verify -CAfile "$trusted" -in "$work/signed.exe")
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && verify+=(-TSA-CAfile "${SIGN_TSA_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}")
osslsigncode "${verify[@]}" >"$work/verify.log" 2>&1 ||
  { sed 's/^/sign: /' "$work/verify.log" >&2; fail "the signed file does not verify; $exe is left as it was"; }
mv "$work/signed.exe" "$exe"
echo "signed and verified: $exe"
