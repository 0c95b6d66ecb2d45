#!/usr/bin/env bash
# Installs every Debian package the build, the server and the tests need.
# Quiet and quick when everything is already there.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config lld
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
  python3-jsonschema  # the API reference is checked against the published OpenAPI schema
)

installed=$("$(dirname "$0")/install-packages.sh" "${PACKAGES[@]}")
# The tests start dovecot themselves with their own configuration; the system service the
# package starts is not wanted.
if grep -qx dovecot-imapd <<<"$installed"; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO systemctl disable --now dovecot.service dovecot.socket >/dev/null 2>&1 ||
    $SUDO service dovecot stop >/dev/null 2>&1 || true
fi
