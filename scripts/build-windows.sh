#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian 12 with mingw-w64:
#   dist/windows-i686/{folimo,quilldo}.exe     the release (32-bit x86)
#   dist/windows-x86_64/{folimo,quilldo}.exe   the same code for 64-bit
#   dist/folimo-<version>-windows-<arch>.zip   what is handed out: both
#       programs, a Chinese read-me and the licence texts of what is linked in
# Two builds of the same commit give the same bytes: time stamps come from
# the commit (SOURCE_DATE_EPOCH), none from the clock.
# Third-party libraries (libjpeg-turbo, qpdf, GoogleTest) are built once per
# architecture from Debian's sources and kept in a cache outside the clone,
# keyed by the package versions, so later runs only build Folimo itself.
#
#   build-windows.sh [--deps-only] [--with-tests] [--out DIR] [i686] [x86_64]
#
# --deps-only      install packages and build the cached libraries, nothing else
# --with-tests     also build the test programs that run on Windows (into build-win-<arch>-test)
# --out DIR        build folders and dist/ under DIR instead of the top of the tree
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD

deps_only=0
with_tests=0
out=$root
archs=()
while [ $# -gt 0 ]; do
  case $1 in
    --deps-only) deps_only=1 ;;
    --with-tests) with_tests=1 ;;
    --out) out=$(mkdir -p "$2" && cd "$2" && pwd); shift ;;
    i686 | x86_64) archs+=("$1") ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
[ ${#archs[@]} -gt 0 ] || archs=(i686 x86_64)

jobs=${FOLIMO_JOBS:-2}
# Bump when the recipe below changes, so stale caches are not reused.
recipe=1

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# The packages for cross-building, plus wine and a display server for the
# tests; listed once here so that a fresh machine gets them all.
install_packages() {
  local wanted=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
                dpkg-dev cmake ninja-build pkg-config googletest zip unzip git
                wine wine64 xvfb xdotool imagemagick fonts-noto-cjk fonts-symbola
                python3-fontforge)
  local missing=() p
  for p in "${wanted[@]}"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# `apt-get source` needs a deb-src entry. Added once, into a file of its own,
# with the mirror that the machine's Debian sources already use.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/folimo-deb-src.sources
  if apt-cache showsrc qpdf 2>/dev/null | grep -q '^Package: qpdf'; then
    return 0
  fi
  local mirror
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null |
    grep -v '^#' | grep -oE '(https?|mirror\+[a-z]+)://[^ ]*/debian/?( |$)' |
    grep -v -- '-security' | head -n1 | tr -d ' ' || true)
  if [ -z "$mirror" ]; then
    echo "No Debian mirror found in the apt sources; cannot add deb-src" >&2
    exit 1
  fi
  printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" | "${as_root[@]}" tee "$list" >/dev/null
  "${as_root[@]}" apt-get update -qq
}

source_version() {
  apt-cache showsrc "$1" | awk '/^Version:/ { print $2; exit }'
}

binary_version() {
  dpkg-query -W -f='${Version}' "$1"
}

cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/folimo-mingw

# Debian's source of a package, unpacked with its patches, once per version.
fetch_source() {
  local package=$1 version=$2 dir=$cache_root/src/$1-$2
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq "$package=$version" >/dev/null)
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
}

# One temporary folder per run for logs and the zip's staging, removed
# however the run ends (an interruption included).
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a command with its output kept aside, shown only when it fails.
quiet() {
  local log
  log=$(mktemp -p "$tmp")
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

# Minutes and seconds since the shell's SECONDS was $1.
elapsed() {
  local s=$((SECONDS - $1))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

# Like quiet, for a long build: every 30 seconds one line says how far it is
# from the build tool's own step counter ("[n/m]").
quiet_build() {
  local label=$1 log pid started=$SECONDS last=$SECONDS step
  shift
  log=$(mktemp -p "$tmp")
  "$@" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ $((SECONDS - last)) -ge 30 ]; then
      last=$SECONDS
      step=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -n1 || true)
      echo "    $label: step ${step:-[0/?]} after $(elapsed "$started")" >&2
    fi
  done
  if ! wait "$pid"; then
    tail -n 60 "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

toolchain_for() {
  echo "$root/cmake/mingw-$1.cmake"
}

# pkg-config looks only at the target's libraries, never at the host's.
use_target_pkg_config() {
  local arch=$1 prefix=$2
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$arch-w64-mingw32/lib/pkgconfig
  export PKG_CONFIG_PATH=
}

# Each library builds in a folder of its own beside the cache entry (kept
# when the run is interrupted, so that a rerun goes on where it stopped) and
# installs into a staging folder; only a complete install is moved into the
# cache entry, and then the library is marked done there.
build_libjpeg_turbo() {
  local arch=$1 prefix=$2 src=$3 work=$4
  quiet cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_for "$arch")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JPEG8=OFF -Wno-dev
  quiet_build libjpeg-turbo cmake --build "$work" -j"$jobs"
}

build_qpdf() {
  local arch=$1 prefix=$2 src=$3 work=$4
  # Windows' own library names are lower case on a case-sensitive file
  # system; with "Advapi32" every configure check fails to link.
  { grep -rl 'Advapi32' "$src" --include=CMakeLists.txt || true; } | xargs -r sed -i 's/Advapi32/advapi32/g'
  quiet cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_for "$arch")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
    -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_CMAKE_PACKAGE=OFF
  local config
  config=$(find "$work" -name 'qpdf-config.h' | head -n1)
  if ! grep -q '^#define HAVE_FSEEKO64' "$config"; then
    echo "qpdf for $arch: HAVE_FSEEKO64 missing from $config (configure checks failed?)" >&2
    exit 1
  fi
  quiet_build qpdf cmake --build "$work" -j"$jobs" --target libqpdf
}

build_googletest() {
  local arch=$1 prefix=$2 src=$3 work=$4
  quiet cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_for "$arch")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -Dgtest_disable_pthreads=OFF
  quiet_build googletest cmake --build "$work" -j"$jobs"
}

# What `cmake --install` of each library installs.
install_args() {
  case $1 in
    qpdf) echo "--component dev" ;;
    *) echo "" ;;
  esac
}

# Builds one library (number $3 of $4) unless the cache entry has it.
build_library() {
  local arch=$1 prefix=$2 n=$3 of=$4 name=$5 version=$6 src=$7
  [ -f "$prefix/.done-$name" ] && return 0
  local work=$prefix.build/$name stage=$prefix.build/$name-stage started=$SECONDS
  local resumed=""
  [ -d "$work" ] && resumed=" (going on from an interrupted build)"
  echo "[$arch $n/$of] $name $version: building$resumed" >&2
  mkdir -p "$prefix"
  "build_${name//-/_}" "$arch" "$prefix" "$src" "$work"
  rm -rf "$stage"
  # shellcheck disable=SC2046
  DESTDIR=$stage quiet cmake --install "$work" $(install_args "$name")
  cp -a "$stage$prefix/." "$prefix/"
  touch "$prefix/.done-$name"
  rm -rf "$stage" "$work"
  echo "[$arch $n/$of] $name: done in $(elapsed "$started")" >&2
}

# Prints the prefix that holds the libraries for one architecture, building
# them first when the cache lacks them.
dependencies() {
  local arch=$1 gcc_pkg
  case $arch in
    i686) gcc_pkg=g++-mingw-w64-i686-posix ;;
    x86_64) gcc_pkg=g++-mingw-w64-x86-64-posix ;;
  esac
  local jpeg_v qpdf_v key prefix
  jpeg_v=$(source_version libjpeg-turbo)
  qpdf_v=$(source_version qpdf)
  key="$arch-gcc$(binary_version "$gcc_pkg")-zlib$(binary_version libz-mingw-w64-dev)"
  key+="-jpeg$jpeg_v-qpdf$qpdf_v-gtest$(binary_version googletest)-r$recipe"
  prefix=$cache_root/${key//[:~+]/_}
  if [ ! -f "$prefix/.complete" ]; then
    local started=$SECONDS
    echo "Building libraries for $arch (libjpeg-turbo, qpdf, GoogleTest; once per architecture, a few minutes on many cores, longer on few)" >&2
    echo "  into $prefix" >&2
    use_target_pkg_config "$arch" "$prefix"
    build_library "$arch" "$prefix" 1 3 libjpeg-turbo "$jpeg_v" "$(fetch_source libjpeg-turbo "$jpeg_v")"
    build_library "$arch" "$prefix" 2 3 qpdf "$qpdf_v" "$(fetch_source qpdf "$qpdf_v")"
    build_library "$arch" "$prefix" 3 3 googletest "$(binary_version googletest)" /usr/src/googletest
    rm -rf "$prefix.build"
    touch "$prefix/.complete"
    echo "Libraries for $arch ready in $(elapsed "$started")" >&2
  fi
  echo "$prefix"
}

build_folimo() {
  local arch=$1 prefix=$2 dir=$3 tests=$4
  shift 4
  # --static brings in what libqpdf itself links (libjpeg, zlib).
  use_target_pkg_config "$arch" "$prefix"
  quiet cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_for "$arch")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" -DPKG_CONFIG_ARGN=--static \
    -DFOLIMO_WERROR=ON -DFOLIMO_BUILD_TESTS="$tests" \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j"$jobs" --target "$@"
  else
    cmake --build "$dir" -j"$jobs"
  fi
}

# The licence texts of what the programs link in, from the sources and
# packages they were built from.
licence_files() {
  local qpdf_src jpeg_src
  qpdf_src=$(fetch_source qpdf "$(source_version qpdf)")
  jpeg_src=$(fetch_source libjpeg-turbo "$(source_version libjpeg-turbo)")
  printf '%s\t%s\n' \
    "$qpdf_src/LICENSE.txt" qpdf-Apache-2.0.txt \
    "$qpdf_src/NOTICE.md" qpdf-NOTICE.txt \
    "$jpeg_src/LICENSE.md" libjpeg-turbo-LICENSE.txt \
    "$jpeg_src/README.ijg" libjpeg-turbo-README.ijg.txt \
    /usr/share/doc/libz-mingw-w64-dev/copyright zlib-LICENSE.txt \
    /usr/share/doc/gcc-mingw-w64-base/copyright gcc-runtime-library-exception.txt \
    /usr/share/doc/mingw-w64-common/copyright mingw-w64-runtime-LICENSE.txt
}

# Text files for Windows: CRLF line ends (and a UTF-8 mark for the read-me,
# so that Notepad on Windows 7 does not guess another code page).
windows_text() {
  sed 's/\r*$/\r/' "$1"
}

write_zip() {
  local arch=$1 version=$2 name stage
  name=folimo-$version-windows-$arch
  stage=$(mktemp -d -p "$tmp")
  mkdir -p "$stage/$name/licenses"
  cp "$out/dist/windows-$arch/folimo.exe" "$out/dist/windows-$arch/quilldo.exe" "$stage/$name/"
  { printf '\xef\xbb\xbf'; windows_text "$root/win/README-zh.txt"; } >"$stage/$name/README.txt"
  local from to
  while IFS=$'\t' read -r from to; do
    windows_text "$from" >"$stage/$name/licenses/$to"
  done < <(licence_files)
  # Same names, order, times and modes on every build.
  find "$stage" -type f -exec chmod 0644 {} + -o -type d -exec chmod 0755 {} +
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$out/dist/$name.zip"
  (cd "$stage" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -X -D -q "$out/dist/$name.zip" -@)
  rm -rf "$stage"
  echo "Wrote $out/dist/$name.zip" >&2
}

install_packages
ensure_deb_src

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
version=$(sed -n 's/^project(Folimo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

for arch in "${archs[@]}"; do
  prefix=$(dependencies "$arch")
  [ $deps_only -eq 1 ] && continue
  build_folimo "$arch" "$prefix" "$out/build-win-$arch" OFF
  mkdir -p "$out/dist/windows-$arch"
  cp "$out/build-win-$arch/folimo.exe" "$out/build-win-$arch/cmd/cli/quilldo.exe" "$out/dist/windows-$arch/"
  write_zip "$arch" "$version"
  if [ $with_tests -eq 1 ]; then
    # The suites that make sense on Windows; the GTK ones do not.
    build_folimo "$arch" "$prefix" "$out/build-win-$arch-test" ON launcher_test cli_test win32_dialogs_test dialog_test \
      platform_test pdf_test core_test gui_test
  fi
done
