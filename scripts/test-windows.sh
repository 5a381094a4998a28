#!/usr/bin/env bash
# Builds the Windows programs (both architectures) and runs their test
# programs under wine in a 64-bit prefix, the 32-bit ones the way 64-bit
# Windows runs them (WoW64): console texts and exit codes of folimo.exe,
# quilldo merging real files, path rules, the merge engine and service, the
# wizard through scripted dialogs, and the Win32 dialogs driven in process
# under Xvfb. For the release (i686) also quilldo.exe merging real files into
# the same pages as the Linux quilldo. The 32-bit programs run where the
# kernel can start 32-bit x86 programs; elsewhere one line says why, and the
# i686 pair is only built and checked.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD

SECONDS=0
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

# Whether the 32-bit programs can run here, found out before anything is
# built, so that the i686 test programs are built only where they run; wine
# runs clear of any binfmt_misc entry for i386 programs (see binfmt-i386.sh).
source scripts/binfmt-i386.sh
# Empty when the i686 programs are run, else why not.
no_i686=
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  echo "== Windows: installing wine32:i386 for the 32-bit programs"
  if ! { dpkg --print-foreign-architectures | grep -qx i386 || "${as_root[@]}" dpkg --add-architecture i386; } ||
    ! "${as_root[@]}" apt-get update -qq ||
    ! DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null; then
    no_i686="wine32:i386 could not be installed"
  fi
fi
if [ -z "$no_i686" ] && [ -n "$i386_entry" ] && ! "${native[@]}" true 2>/dev/null; then
  no_i686="the binfmt_misc entry $i386_entry hands i386 programs to an emulator, and this kernel gives no namespace a binfmt_misc of its own"
fi
if [ -z "$no_i686" ] && ! loader=$("${native[@]}" /usr/lib/wine/wine --version 2>&1); then
  no_i686="wine's 32-bit loader does not start ($loader): this kernel runs no 32-bit x86 programs"
fi

if [ -z "$no_i686" ]; then
  bash scripts/build-windows.sh --with-tests i686 x86_64
else
  bash scripts/build-windows.sh i686
  bash scripts/build-windows.sh --with-tests x86_64
fi

# The bytes of a text as UTF-16LE, as a grep -P pattern.
utf16_pattern() {
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -s ' \n' ' ' | sed 's/ *$//; s/ /\\x/g'
}

# The release programs must be console programs importing Windows' own DLLs
# only; they ask for Windows 7 or later, carry no debug symbols, declare long
# paths, and describe themselves in Chinese. The 32-bit ones may use 4 GiB
# of address space.
for arch in i686 x86_64; do
  for exe in folimo quilldo; do
    file=dist/windows-$arch/$exe.exe
    dump=$("$arch-w64-mingw32-objdump" -p "$file")
    grep -q 'Subsystem.*Windows CUI' <<<"$dump" || { echo "$exe.exe ($arch) is not a console program" >&2; exit 1; }
    grep -qP '^MajorSubsystemVersion\t6$' <<<"$dump" && grep -qP '^MinorSubsystemVersion\t1$' <<<"$dump" ||
      { echo "$exe.exe ($arch) does not ask for Windows 7 (6.1)" >&2; exit 1; }
    if [ "$arch" = i686 ] && ! grep -q 'large address aware' <<<"$dump"; then
      echo "$exe.exe ($arch) is not large-address-aware" >&2; exit 1
    fi
    if "$arch-w64-mingw32-objdump" -h "$file" | grep -q '\.debug_'; then
      echo "$exe.exe ($arch) carries debug sections" >&2; exit 1
    fi
    grep -q 'longPathAware' "$file" || { echo "$exe.exe ($arch): no longPathAware in its manifest" >&2; exit 1; }
    LC_ALL=C grep -qaP "$(utf16_pattern 'PDF 合并工具')" "$file" ||
      { echo "$exe.exe ($arch): no Chinese product name in its version resource" >&2; exit 1; }
    foreign=$(grep 'DLL Name' <<<"$dump" | awk '{ print $3 }' |
      grep -viE '^(kernel32|user32|gdi32|advapi32|comctl32|comdlg32|shell32|shlwapi|ole32|msvcrt|ws2_32|crypt32)\.dll$' || true)
    if [ -n "$foreign" ]; then
      echo "$exe.exe ($arch) imports DLLs beyond Windows' own: $foreign" >&2
      exit 1
    fi
  done
done

# One zip per architecture with both programs, the read-me and the licence
# texts; and a second build from scratch gives the same bytes.
version=$(sed -n 's/^project(Folimo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
again=$(mktemp -d)
for arch in i686 x86_64; do
  zip=dist/folimo-$version-windows-$arch.zip
  listing=$(unzip -Z1 "$zip")
  for member in folimo.exe quilldo.exe README.txt licenses/qpdf-Apache-2.0.txt licenses/libjpeg-turbo-LICENSE.txt \
    licenses/zlib-LICENSE.txt licenses/gcc-runtime-library-exception.txt licenses/mingw-w64-runtime-LICENSE.txt; do
    grep -qx "folimo-$version-windows-$arch/$member" <<<"$listing" || { echo "$zip lacks $member" >&2; exit 1; }
  done
  unzip -p "$zip" "folimo-$version-windows-$arch/folimo.exe" | cmp -s - "dist/windows-$arch/folimo.exe" ||
    { echo "$zip holds another folimo.exe than dist/windows-$arch" >&2; exit 1; }
done
bash scripts/build-windows.sh --out "$again" i686
if ! cmp "dist/folimo-$version-windows-i686.zip" "$again/dist/folimo-$version-windows-i686.zip"; then
  echo "two builds of the same sources differ" >&2
  exit 1
fi
rm -rf "$again"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  "${native[@]}" /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
wine=/usr/lib/wine/wine64
failed=0

run() {
  echo "== $*"
  if ! timeout 900 "${native[@]}" "$wine" "$@"; then
    failed=1
  fi
  "${native[@]}" /usr/lib/wine/wineserver -w
}

# A 64-bit prefix, made with no display. Its own 32-bit cmd.exe tells
# whether 32-bit programs start in it: a 32-bit process (x86) on 64-bit
# Windows (AMD64).
(
  unset DISPLAY WAYLAND_DISPLAY
  "${native[@]}" "$wine" wineboot -i >/dev/null 2>&1 || true
  "${native[@]}" /usr/lib/wine/wineserver -w
)
if [ -z "$no_i686" ]; then
  answer=$("${native[@]}" "$wine" 'C:\windows\syswow64\cmd.exe' /c 'echo %PROCESSOR_ARCHITECTURE% %PROCESSOR_ARCHITEW6432%' 2>&1 |
    tr -d '\r' || true)
  if [ "$answer" != "x86 AMD64" ]; then
    no_i686="the prefix's 32-bit cmd.exe answered '$answer', not 'x86 AMD64'"
  fi
fi
"${native[@]}" /usr/lib/wine/wineserver -w

# Dialogs: a private X server, a CJK font in place of the dialog fonts so
# Chinese text renders, and title bars drawn by wine itself, as no window
# manager runs there.
# -displayfd: Xvfb picks a free display and names it once it accepts
# connections. -noreset: without it the server resets when its last client
# leaves, and a program connecting during the reset fails.
mkfifo "$work/xvfb-ready"
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/xvfb-ready" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 15 display_number <"$work/xvfb-ready"
export DISPLAY=:$display_number
for face in 'MS Shell Dlg' 'MS Shell Dlg 2' 'Tahoma' 'Segoe UI' 'Microsoft Sans Serif'; do
  "${native[@]}" "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d 'Noto Sans CJK SC' /f >/dev/null 2>&1 || true
done
# Emoji: wine has no emoji font, and it draws no colour-bitmap font (Noto
# Color Emoji stays boxes). Symbola (fonts-symbola) has outline emoji that
# GDI draws; the CJK face links to it for the glyphs it lacks. Those beyond
# U+FFFF come from a font made here out of Symbola's, as wine's GDI draws
# each half of a surrogate pair alone (see make-emoji-halves-font.py).
symbola=$(fc-list ':family=Symbola' file | sed -n '1s/: *$//p')
git ls-files -z -- '*.cpp' '*.h' '*.rc' | xargs -0 /usr/bin/python3 scripts/make-emoji-halves-font.py \
  "$WINEPREFIX/drive_c/windows/Fonts/folimo-emoji-halves.ttf" "$symbola"
"${native[@]}" "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v 'Noto Sans CJK SC' \
  /t REG_MULTI_SZ /d 'folimo-emoji-halves.ttf,Folimo Emoji Halves\0Symbola_hint.ttf,Symbola' /f >/dev/null 2>&1 || true
"${native[@]}" "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
"${native[@]}" /usr/lib/wine/wineserver -w
# A folder where nobody can make a new file, for the save chooser's refusal:
# /proc/sys/kernel, reached from C: (wine's chooser fails on Z: itself) by a
# symbolic link, which wine cannot make.
ln -sfn /proc/sys/kernel "$WINEPREFIX/drive_c/folimo-no-new-files"
export FOLIMO_NO_NEW_FILES_FOLDER='C:\folimo-no-new-files'

# The test programs of one architecture. The console ones see no display at
# all, so folimo's dialogs fail at once and the menu ends as after a
# cancellation; the Win32 dialogs run on the X server.
run_tests() {
  local arch=$1 started=$SECONDS
  local tests=$root/build-win-$arch-test/tests
  echo "== Windows $arch: test programs"
  (
    unset DISPLAY WAYLAND_DISPLAY
    for program in launcher/launcher_test cli/cli_test platform/platform_test platform/platform_small_address_test \
      dialog/dialog_test core/core_test gui/gui_test pdf/pdf_test; do
      # (platform_small_address_test, without the large-address-aware flag, is 32-bit only.)
      [ -f "$tests/$program.exe" ] || [ "$program" != platform/platform_small_address_test ] || continue
      run "$tests/$program.exe" --gtest_brief=1
    done
    exit $failed
  ) || failed=1
  run "$tests/win32/win32_dialogs_test.exe" --gtest_brief=1
  echo "== Windows $arch: test programs run in $((SECONDS - started)) s"
}

# The release's quilldo.exe merges real files, with Chinese names, into the
# pages the Linux quilldo makes of them: as many, each drawn the same by
# poppler. Its folimo.exe and quilldo.exe are the very bytes the launcher and
# quilldo tests ran.
check_release() {
  local arch=$1 started=$SECONDS exe f n=0
  local dir=$work/merge-$arch
  local linux_inputs=() windows_inputs=()
  for exe in folimo.exe cmd/cli/quilldo.exe; do
    cmp -s "build-win-$arch/$exe" "build-win-$arch-test/$exe" ||
      { echo "build-win-$arch-test/$exe is not the release's $exe: its tests say nothing of the release" >&2; return 1; }
  done
  if [ ! -f build-test/CMakeCache.txt ]; then
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIMO_WERROR=ON >/dev/null
  fi
  cmake --build build-test --target quilldo >/dev/null
  mkdir -p "$dir/pages-linux" "$dir/pages-windows"
  # Debian manuals (installed with the test packages) and the fuzzing seeds.
  for f in /usr/share/doc/bzip2/manual.pdf.gz /usr/share/doc/fontconfig/fontconfig-user.pdf.gz \
    /usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz tests/fuzz/seeds/*.pdf; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    zcat -f "$f" >"$dir/第${n}个文件.pdf"
    linux_inputs+=("$dir/第${n}个文件.pdf")
    windows_inputs+=("Z:${dir//\//\\}\\第${n}个文件.pdf")
  done
  echo "== Windows $arch: the release's quilldo.exe merging $n files, against the Linux quilldo"
  build-test/cmd/cli/quilldo --quiet "${linux_inputs[@]}" -o "$dir/linux.pdf" >/dev/null
  if ! timeout 900 "${native[@]}" "$wine" "dist/windows-$arch/quilldo.exe" --quiet "${windows_inputs[@]}" \
    -o "Z:${dir//\//\\}\\合并结果.pdf" >/dev/null; then
    echo "the release's quilldo.exe ($arch) failed to merge" >&2
    return 1
  fi
  "${native[@]}" /usr/lib/wine/wineserver -w
  local pages_linux pages_windows
  pages_linux=$(qpdf --show-npages "$dir/linux.pdf")
  pages_windows=$(qpdf --show-npages "$dir/合并结果.pdf")
  if [ "$pages_linux" != "$pages_windows" ]; then
    echo "quilldo.exe ($arch) made $pages_windows pages, the Linux quilldo $pages_linux" >&2
    return 1
  fi
  pdftoppm -r 40 -gray "$dir/linux.pdf" "$dir/pages-linux/p"
  pdftoppm -r 40 -gray "$dir/合并结果.pdf" "$dir/pages-windows/p"
  if ! diff -r -q "$dir/pages-linux" "$dir/pages-windows" >&2; then
    echo "quilldo.exe ($arch) drew other pages than the Linux quilldo" >&2
    return 1
  fi
  echo "== Windows $arch: $pages_windows pages, drawn the same, in $((SECONDS - started)) s"
}

run_tests x86_64
if [ -z "$no_i686" ]; then
  run_tests i686
  check_release i686 || failed=1
else
  echo "== Windows i686: not run, only built and checked: $no_i686"
fi

# With FOLIMO_WINDOWS_SCREENSHOTS naming a folder, a picture of each of the
# program's own dialogs, met on the way through help and a whole merge, goes
# there as PNG (docs/screenshots/windows holds the published ones).
if [ -n "${FOLIMO_WINDOWS_SCREENSHOTS:-}" ]; then
  mkdir -p "$work/shots" "$FOLIMO_WINDOWS_SCREENSHOTS"
  FOLIMO_SCREENSHOT_DIR=$work/shots run "$root/build-win-x86_64-test/tests/win32/win32_dialogs_test.exe" \
    --gtest_brief=1 --gtest_filter='Screenshots.*'
  for bmp in "$work"/shots/*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" -strip -define png:compression-level=9 "PNG8:$FOLIMO_WINDOWS_SCREENSHOTS/$(basename "${bmp%.bmp}").png"
  done
fi

echo "== Windows: done in $SECONDS s"
exit $failed
