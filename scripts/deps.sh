#!/usr/bin/env bash
# Installs the Debian packages that Grajnik needs and that are missing; safe to run again.
#   deps.sh run   - to build and start the player (and show it under Xvfb when there is no display)
#   deps.sh test  - to build and run every test, the sanitizer build and the fuzzers
#   deps.sh screenshots - to make the README's pictures (scripts/screenshots.sh)
#   deps.sh windows - to cross-build the Windows zip and test it under Wine (scripts/windows.sh)
set -euo pipefail

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
       qt6-translations-l10n libsdl2-dev libsndfile1-dev libxcb1-dev fonts-dejavu-core fonts-liberation)
headless=(xvfb xauth x11-utils xdotool imagemagick)
tests=(libgtest-dev libgmock-dev libbenchmark-dev libpulse-dev pulseaudio pulseaudio-utils clang libclang-rt-14-dev clang-format openbox
       lame mpg123 python3 desktop-file-utils appstream dbus-daemon playerctl weston qt6-wayland
       libsm-dev)
screenshots=(openbox x11-utils)
windows=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
         mingw-w64-tools wine64 wine fonts-wine librsvg2-bin zip xz-utils googletest openbox pulseaudio
         pulseaudio-utils xvfb xdotool python3)

want=("${build[@]}" "${headless[@]}")
case "${1:-run}" in
  test) want+=("${tests[@]}") ;;
  screenshots) want+=("${screenshots[@]}") ;;
  windows) want+=("${windows[@]}") ;;
esac

missing=()
for package in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
