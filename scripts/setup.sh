#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, when any is missing.
# Idempotent: a machine that has them all is left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config clang libclang-rt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libmozjs-102-dev libcurl4-openssl-dev libboost-regex-dev libboost-dev
  libcrypto++-dev libcppunit-dev libxml2-dev liburiparser-dev uuid-dev
  python3 python3-pyftpdlib
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
