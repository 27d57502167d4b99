#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: a second
# run checks the package list and returns in well under a second.
set -euo pipefail

packages=(
  g++-mingw-w64-i686-posix mingw-w64-tools
  wine wine32:i386 wine64 xvfb xdotool imagemagick fonts-wqy-microhei dpkg-dev
  cmake make googletest unzip zip liblnk-utils python3 locales
  fonts-wine x11-utils file osslsigncode openssl python3-pefile clang-format nsis libarchive-tools zopfli
  softhsm2 libengine-pkcs11-openssl
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Wine takes its ANSI code page (936) and the charset of Unix file names from the
# zh_CN.UTF-8 locale; without the locale, file names with Chinese cannot be made.
ensure_locale() {
  locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' && return 0
  $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_locale
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive

# wine32 is an i386 package.
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386

$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locale
