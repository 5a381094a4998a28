#!/usr/bin/env bash
# Installs the Debian packages that are missing for the given purpose:
#   deps.sh run    what building and starting Folimo needs
#   deps.sh test   what building and running every test needs
set -euo pipefail

purpose=${1:-test}
# mimalloc: the engine allocates through it where it is found.
packages=(build-essential cmake ninja-build pkg-config libqpdf-dev libgtk-3-dev libmimalloc-dev)
# Starting Folimo on a bare machine: the file manager opens folders through
# xdg-open, and the dialogs' texts need Chinese and emoji glyphs.
packages+=(xdg-utils fonts-noto-cjk fonts-noto-color-emoji)
if [ "$purpose" = test ]; then
  # clang and its runtimes: the fuzz target and the sanitizer stage; pikepdf:
  # scripts/check-links.py.
  packages+=(libgtest-dev libgmock-dev qpdf poppler-utils xvfb xdotool imagemagick
             clang libclang-rt-14-dev python3-pikepdf)
fi
if [ -f "$(dirname "$0")/deps-extra-$purpose.txt" ]; then
  mapfile -t extra < <(grep -v '^#' "$(dirname "$0")/deps-extra-$purpose.txt" | tr -s ' ' '\n' | sed '/^$/d')
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "These Debian packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
