#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the fuzzers need, when it
# is missing. Safe to run again: it only calls apt-get for what is not there yet.
set -euo pipefail

packages=(
  cmake ninja-build pkgconf g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev libpugixml-dev
  libbz2-dev libssl-dev zlib1g-dev nettle-dev libdeflate-dev libgmime-3.0-dev
  python3 perl libc-bin
  zip unzip p7zip-full 7zip libarchive-tools gzip ncompress bzip2 openssl gnutls-bin libxml2-utils icu-devtools
  sharutils php-cli llvm-14 gpgsm
  python3-impacket
  dovecot-imapd dovecot-pop3d dovecot-lmtpd python3-aiosmtpd
  postfix libsasl2-modules sasl2-bin
  mpack
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# The tests run Postfix instances of their own; the system's Postfix stays unconfigured (no
# /etc/postfix/main.cf), so its package scripts start no service on port 25.
if ! dpkg-query -W -f='${Status}' postfix 2>/dev/null | grep -q "install ok installed"; then
  echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
