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
  libdb5.3 libgnutls30 libgnutls-dane0 libidn12 libnsl2 libpcre2-8-0
  mpack
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # The tests run Postfix instances of their own; the system's Postfix stays unconfigured (no
  # /etc/postfix/main.cf), so its package scripts start no service on port 25.
  if ! dpkg-query -W -f='${Status}' postfix 2>/dev/null | grep -q "install ok installed"; then
    echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
  fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# exim (exim4-daemon-light) for the bounce tests, which run it with a configuration of their own.
# Debian lets only one mail transport agent be installed, and another one (postfix) is there
# for the protocol tests, so exim's program is unpacked on its own (the libraries above are all
# it needs) instead of installed, unless the system's MTA is exim already.
exim_dir=/opt/varnock-test-peers/exim4
if [ ! -x /usr/sbin/exim4 ] && [ ! -x "$exim_dir/usr/sbin/exim4" ]; then
  echo "setup: unpacking exim4-daemon-light into $exim_dir"
  tmp=$(mktemp -d)
  # apt fetches as its own user where it can write.
  $SUDO chown _apt "$tmp" 2>/dev/null || true
  $SUDO apt-get update -qq
  (cd "$tmp" && $SUDO apt-get download -qq exim4-daemon-light)
  $SUDO mkdir -p "$exim_dir"
  $SUDO dpkg -x "$tmp"/exim4-daemon-light_*.deb "$exim_dir"
  $SUDO rm -rf "$tmp"
fi
