#!/bin/sh
# Installs every Debian 12 package the project needs to build, run and test.
# This is the one install list: add new dependencies here.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libx11-dev zlib1g-dev libsndfile1-dev
  fonts-dejavu-core
  qt6-base-dev
  libgtest-dev libgmock-dev
  xvfb xauth xdotool x11-xkb-utils
  libgl-dev libgl1-mesa-dri libglu1-mesa-dev
  clang libclang-rt-14-dev
  imagemagick sox libsox-fmt-all
  python3 valgrind
"

# Nothing to do when everything is there already (no root needed then).
missing=""
for package in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
if [ -z "$missing" ]; then
  echo "install-deps: all packages are installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "install-deps: missing packages:$missing" >&2
  echo "install-deps: run this script as root or install sudo" >&2
  exit 1
fi

echo "install-deps: installing$missing"
$SUDO apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
