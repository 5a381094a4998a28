#!/usr/bin/env bash
# quilldo as a 32-bit x86 program (build-i386/, made by scripts/test-i386.sh)
# merging a scanned archive larger than 2 GiB with 0.6 GB of other scans,
# under qemu-i386: whether it succeeds with every page, its wall time and
# peak memory (of qemu with the program in it). The inputs are made once into
# bench/scale-inputs/ beside this script (git-ignored; about 2.9 GB, and as much
# again for the output), or into SCALE_DIR when it is set.
#   bash bench/scale-i386.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
work=${SCALE_DIR:-$here/scale-inputs}
quilldo=${QUILLDO_I386:-$root/build-i386/cmd/cli/quilldo}
for tool in qemu-i386 qpdf mutool convert python3; do
  command -v "$tool" >/dev/null || { echo "Missing: $tool" >&2; exit 1; }
done
if [ ! -x "$quilldo" ]; then
  echo "No 32-bit quilldo at $quilldo: run scripts/test-i386.sh first." >&2
  exit 1
fi
mkdir -p "$work"
if [ ! -f "$work/.done" ]; then
  bash "$here/make-scan.sh" "$work/tmp" 2300000000 "$work/a-archive.pdf" 3
  bash "$here/make-scan.sh" "$work/tmp" 300000000 "$work/b-scan.pdf" 4
  bash "$here/make-scan.sh" "$work/tmp" 300000000 "$work/c-scan.pdf" 5
  rm -rf "$work/tmp"
  touch "$work/.done"
fi
inputs=("$work"/a-archive.pdf "$work"/b-scan.pdf "$work"/c-scan.pdf)
expected=0
for f in "${inputs[@]}"; do expected=$((expected + $(qpdf --show-npages "$f"))); done
out=$work/out.pdf
rm -f "$out"
report=$(mktemp)
code=0
/usr/bin/time -f '%e %M' -o "$report" qemu-i386 -L / "$quilldo" "${inputs[@]}" -o "$out" >/dev/null || code=$?
read -r wall rss <"$report"
rm -f "$report"
pages=$(qpdf --show-npages "$out" 2>/dev/null || echo 0)
echo "inputs: $(du -cb "${inputs[@]}" | tail -n1 | awk '{ printf "%.2f GB", $1 / 1e9 }') in ${#inputs[@]} files, $expected pages"
echo "quilldo (32-bit, qemu-i386): exit $code, $pages of $expected pages, wall $wall s, peak RSS $((rss / 1024)) MiB," \
  "output $(stat -c %s "$out" 2>/dev/null | awk '{ printf "%.2f GB", $1 / 1e9 }')"
rm -f "$out"
[ "$code" -eq 0 ] && [ "$pages" -eq "$expected" ]
