#!/usr/bin/env bash
# Installs every Debian package the build, the server and the tests need.
# Quiet and quick when everything is already there.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # libraries
  libsqlite3-dev libboost-dev libcpp-httplib-dev libcurl4-openssl-dev nlohmann-json3-dev
  libssl-dev libargon2-dev libqrencode-dev libpng-dev libxml2-dev libzip-dev
  zlib1g-dev libbrotli-dev libhpdf-dev libpoppler-cpp-dev libgmime-3.0-dev
  libre2-dev libicu-dev libqpdf-dev libhowardhinnant-date-dev
  libspdlog-dev libfmt-dev uuid-dev
  # programs the server runs
  tesseract-ocr tesseract-ocr-nld tesseract-ocr-eng
  # test-only helpers
  openssl python3 python3-aiosmtpd zbar-tools libxlsxwriter-dev poppler-utils sqlite3 dovecot-imapd libxml2-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The tests start dovecot themselves with their own configuration; the system service the
# package starts is not wanted.
if printf '%s\n' "${missing[@]}" | grep -qx dovecot-imapd; then
  $SUDO systemctl disable --now dovecot.service dovecot.socket >/dev/null 2>&1 ||
    $SUDO service dovecot stop >/dev/null 2>&1 || true
fi
