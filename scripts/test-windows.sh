#!/usr/bin/env bash
# Builds the Windows programs (both architectures) and runs the 64-bit test
# programs under wine64: console texts and exit codes of folimo.exe, quilldo
# merging real files, path rules, the merge engine and service, the wizard
# through scripted dialogs, and the Win32 dialogs driven in process under Xvfb.
# 32-bit programs cannot run here; the i686 pair is only built and checked.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/build-windows.sh i686
bash scripts/build-windows.sh --with-tests x86_64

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
      grep -viE '^(kernel32|user32|gdi32|advapi32|comctl32|comdlg32|shell32|ole32|msvcrt|ws2_32|crypt32)\.dll$' || true)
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
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
wine=/usr/lib/wine/wine64
tests=$root/build-win-x86_64-test/tests
failed=0

run() {
  echo "== $*"
  if ! timeout 900 "$wine" "$@"; then
    failed=1
  fi
  /usr/lib/wine/wineserver -w
}

# Console programs: no display at all, so folimo's dialogs fail at once and
# the menu ends as after a cancellation.
(
  unset DISPLAY WAYLAND_DISPLAY
  "$wine" wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
  run "$tests/launcher/launcher_test.exe" --gtest_brief=1
  run "$tests/cli/cli_test.exe" --gtest_brief=1
  run "$tests/platform/platform_test.exe" --gtest_brief=1
  run "$tests/dialog/dialog_test.exe" --gtest_brief=1
  run "$tests/core/core_test.exe" --gtest_brief=1
  run "$tests/gui/gui_test.exe" --gtest_brief=1
  run "$tests/pdf/pdf_test.exe" --gtest_brief=1
  exit $failed
) || failed=1
/usr/lib/wine/wineserver -w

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
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d 'Noto Sans CJK SC' /f >/dev/null 2>&1 || true
done
# Emoji: wine has no emoji font, and it draws no colour-bitmap font (Noto
# Color Emoji stays boxes). Symbola (fonts-symbola) has outline emoji that
# GDI draws; the CJK face links to it for the glyphs it lacks. Those beyond
# U+FFFF come from a font made here out of Symbola's, as wine's GDI draws
# each half of a surrogate pair alone (see make-emoji-halves-font.py).
symbola=$(fc-list ':family=Symbola' file | sed -n '1s/: *$//p')
git ls-files -z -- '*.cpp' '*.h' '*.rc' | xargs -0 /usr/bin/python3 scripts/make-emoji-halves-font.py \
  "$WINEPREFIX/drive_c/windows/Fonts/folimo-emoji-halves.ttf" "$symbola"
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v 'Noto Sans CJK SC' \
  /t REG_MULTI_SZ /d 'folimo-emoji-halves.ttf,Folimo Emoji Halves\0Symbola_hint.ttf,Symbola' /f >/dev/null 2>&1 || true
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w
run "$tests/win32/win32_dialogs_test.exe" --gtest_brief=1

# With FOLIMO_WINDOWS_SCREENSHOTS naming a folder, a picture of each of the
# program's own dialogs, met on the way through help and a whole merge, goes
# there as PNG (docs/screenshots/windows holds the published ones).
if [ -n "${FOLIMO_WINDOWS_SCREENSHOTS:-}" ]; then
  mkdir -p "$work/shots" "$FOLIMO_WINDOWS_SCREENSHOTS"
  FOLIMO_SCREENSHOT_DIR=$work/shots run "$tests/win32/win32_dialogs_test.exe" --gtest_brief=1 \
    --gtest_filter='Screenshots.*'
  for bmp in "$work"/shots/*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" -strip -define png:compression-level=9 "PNG8:$FOLIMO_WINDOWS_SCREENSHOTS/$(basename "${bmp%.bmp}").png"
  done
fi

exit $failed
