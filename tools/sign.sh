#!/usr/bin/env bash
# Signs an installer in place with an Authenticode signature (Debian's osslsigncode)
# and verifies the result; the file is replaced only by a verified, signed copy.
#   SIGN_CERT=cert.pem SIGN_KEY=key.pem [SIGN_PASS_FILE=file] [SIGN_CA_FILE=roots.pem] \
#     [SIGN_TIMESTAMP_URL=url [SIGN_TSA_CA_FILE=roots.pem] | SIGN_NO_TIMESTAMP=1] \
#     tools/sign.sh build/setup.exe
#   SIGN_CERT=cert.pem SIGN_KEY='pkcs11:token=T;object=K' SIGN_PKCS11_MODULE=module.so \
#     SIGN_PIN_FILE=file ... tools/sign.sh build/setup.exe
# SIGN_CERT holds the signing certificate, followed by the intermediate certificates
# of its chain (all are embedded in the signature). SIGN_KEY is the certificate's
# private key: a key file, or a PKCS#11 URI of a key in a token reached through the
# module SIGN_PKCS11_MODULE (with Debian's PKCS#11 engine for OpenSSL). The signed
# file is verified against SIGN_CA_FILE when given, else against the certificate
# itself when it is self-signed, else against the system's trust store.
# A certificate from a CA needs an RFC 3161 time stamp (SIGN_TIMESTAMP_URL): without
# one the signature stops validating the day the certificate expires. The time stamp
# is verified against SIGN_TSA_CA_FILE or the system's trust store.
# The key's password and the token's PIN are read by osslsigncode and openssl from
# SIGN_PASS_FILE and SIGN_PIN_FILE: they never appear on a command line, in the build
# tree or in a log.
set -euo pipefail
exe=${1:?usage: tools/sign.sh EXE}
fail() { echo "sign: $*" >&2; exit 2; }
readable() { [ -r "$1" ] && [ -f "$1" ]; }
system_roots=/etc/ssl/certs/ca-certificates.crt

[ -n "${SIGN_CERT:-}" ] || fail "SIGN_CERT is not set (the signing certificate, PEM or DER)"
[ -n "${SIGN_KEY:-}" ] || fail "SIGN_KEY is not set (the certificate's private key: a file or a pkcs11: URI)"
readable "$SIGN_CERT" || fail "cannot read the certificate $SIGN_CERT; $exe is left as it was"
token=0
case "$SIGN_KEY" in pkcs11:*) token=1 ;; esac
if [ $token -eq 1 ]; then
  [ -n "${SIGN_PKCS11_MODULE:-}" ] || fail "SIGN_PKCS11_MODULE is not set (the token's PKCS#11 module, a .so)"
  readable "$SIGN_PKCS11_MODULE" || fail "cannot read the PKCS#11 module $SIGN_PKCS11_MODULE; $exe is left as it was"
  [ -n "${SIGN_PIN_FILE:-}" ] || fail "SIGN_PIN_FILE is not set (a file holding the token's PIN)"
  readable "$SIGN_PIN_FILE" || fail "cannot read the PIN file $SIGN_PIN_FILE; $exe is left as it was"
  case "$SIGN_KEY" in *pin-value=*) fail "the key's URI holds a PIN (pin-value): put the PIN in SIGN_PIN_FILE instead, a URI shows on command lines and in logs" ;; esac
  [ -z "${SIGN_PASS_FILE:-}" ] || fail "SIGN_PASS_FILE is for a key file; a token's PIN goes in SIGN_PIN_FILE"
  engine_dir=$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')
  engine=$engine_dir/pkcs11.so
  [ -f "$engine" ] || fail "OpenSSL's PKCS#11 engine is not installed ($engine; tools/install-deps.sh installs libengine-pkcs11-openssl)"
else
  readable "$SIGN_KEY" || fail "cannot read the key $SIGN_KEY; $exe is left as it was"
  [ -z "${SIGN_PIN_FILE:-}" ] || fail "SIGN_PIN_FILE is for a key in a token (SIGN_KEY=pkcs11:...); a key file's password goes in SIGN_PASS_FILE"
  if [ -n "${SIGN_PASS_FILE:-}" ]; then
    readable "$SIGN_PASS_FILE" || fail "cannot read the password file $SIGN_PASS_FILE"
  fi
fi
if [ -n "${SIGN_CA_FILE:-}" ]; then
  readable "$SIGN_CA_FILE" || fail "cannot read the CA file $SIGN_CA_FILE; $exe is left as it was"
fi
if [ -n "${SIGN_TSA_CA_FILE:-}" ]; then
  readable "$SIGN_TSA_CA_FILE" || fail "cannot read the time-stamp CA file $SIGN_TSA_CA_FILE; $exe is left as it was"
fi
[ -f "$exe" ] || fail "no installer at $exe"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (tools/install-deps.sh installs it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The signing certificate is the first of the file (PEM or DER).
openssl x509 -in "$SIGN_CERT" -out "$work/leaf.pem" 2>/dev/null ||
  openssl x509 -inform DER -in "$SIGN_CERT" -out "$work/leaf.pem" 2>/dev/null ||
  fail "$SIGN_CERT holds no certificate; $exe is left as it was"
self_signed=0
openssl verify -no-CApath -no-CAstore -CAfile "$work/leaf.pem" "$work/leaf.pem" >/dev/null 2>&1 && self_signed=1
# Without a time stamp the signature is valid only while the certificate is: every
# copy already downloaded shows as unsigned from the day it expires.
no_stamp_warning=""
if [ -z "${SIGN_TIMESTAMP_URL:-}" ]; then
  if [ $self_signed -eq 0 ] && [ "${SIGN_NO_TIMESTAMP:-}" != 1 ]; then
    fail "no time stamp: without one the signature stops validating the day the certificate expires; set SIGN_TIMESTAMP_URL to the CA's RFC 3161 time-stamp server (or SIGN_NO_TIMESTAMP=1 to sign without one); $exe is left as it was"
  fi
  expires=$(openssl x509 -in "$work/leaf.pem" -noout -enddate | sed 's/^notAfter=//')
  no_stamp_warning="sign: warning: no time stamp: the signature stops validating when the certificate expires ($expires)"
fi

# A key that is not the certificate's would sign with a signature nobody can verify.
# A token's key is read through the module (logging in with the PIN): the public half
# of the very key that signs is compared, before anything is signed.
if [ $token -eq 1 ]; then
  { PKCS11_MODULE_PATH=$SIGN_PKCS11_MODULE openssl pkey -engine pkcs11 -inform ENGINE -in "$SIGN_KEY" \
    -passin "file:$SIGN_PIN_FILE" -pubout -out "$work/key.pub"; } >"$work/key.log" 2>&1 || {
    grep -q "PIN incorrect" "$work/key.log" && fail "the token refused the PIN in $SIGN_PIN_FILE; $exe is left as it was"
    grep -q "PIN locked" "$work/key.log" && fail "the token's PIN is locked; $exe is left as it was"
    grep -v "Segmentation fault" "$work/key.log" | sed 's/^/sign: /' >&2
    fail "cannot read the key $SIGN_KEY through $SIGN_PKCS11_MODULE; $exe is left as it was"
  }
else
  passin=()
  [ -n "${SIGN_PASS_FILE:-}" ] && passin=(-passin "file:$SIGN_PASS_FILE")
  openssl pkey -in "$SIGN_KEY" "${passin[@]}" -pubout -out "$work/key.pub" 2>/dev/null ||
    fail "cannot read the key $SIGN_KEY (a wrong password?); $exe is left as it was"
fi
openssl x509 -in "$work/leaf.pem" -noout -pubkey -out "$work/cert.pub" 2>/dev/null
cmp -s "$work/key.pub" "$work/cert.pub" ||
  fail "the key $SIGN_KEY does not belong to the certificate in $SIGN_CERT; $exe is left as it was"
# What the signature is verified against.
if [ -n "${SIGN_CA_FILE:-}" ]; then
  trusted=$SIGN_CA_FILE
elif [ $self_signed -eq 1 ]; then
  trusted=$work/leaf.pem
else
  trusted=$system_roots
fi
if [ $token -eq 1 ]; then
  args=(sign -pkcs11engine "$engine" -pkcs11module "$SIGN_PKCS11_MODULE" -certs "$SIGN_CERT" -key "$SIGN_KEY"
    -readpass "$SIGN_PIN_FILE")
else
  args=(sign -certs "$SIGN_CERT" -key "$SIGN_KEY")
  [ -n "${SIGN_PASS_FILE:-}" ] && args+=(-readpass "$SIGN_PASS_FILE")
fi
# -h also sets the digest of the RFC 3161 request.
args+=(-n "Orvik Browser Setup" -h sha256)
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$SIGN_TIMESTAMP_URL")
osslsigncode "${args[@]}" -in "$exe" -out "$work/signed.exe" >"$work/sign.log" 2>&1 ||
  { sed 's/^/sign: /' "$work/sign.log" >&2; fail "signing failed; $exe is left as it was"; }
# The signature covers the image checksum; osslsigncode writes a valid one.
verify=(verify -CAfile "$trusted" -in "$work/signed.exe")
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && verify+=(-TSA-CAfile "${SIGN_TSA_CA_FILE:-$system_roots}")
osslsigncode "${verify[@]}" >"$work/verify.log" 2>&1 ||
  { sed 's/^/sign: /' "$work/verify.log" >&2; fail "the signed file does not verify; $exe is left as it was"; }
# osslsigncode passes a signature whose time stamp fails, judging the certificate by
# today's date instead: a time stamp that does not verify is refused here.
if [ -n "${SIGN_TIMESTAMP_URL:-}" ] && ! grep -q "^Timestamp Server Signature verification: ok" "$work/verify.log"; then
  grep -i "timestamp\|verify error" "$work/verify.log" | sed 's/^/sign: /' >&2
  fail "the time stamp from $SIGN_TIMESTAMP_URL does not verify against ${SIGN_TSA_CA_FILE:-$system_roots}; $exe is left as it was"
fi
mv "$work/signed.exe" "$exe"
[ -z "$no_stamp_warning" ] || echo "$no_stamp_warning" >&2
echo "signed and verified: $exe"
