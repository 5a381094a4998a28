#!/usr/bin/env bash
# Writes a PDF of scanned pages of about BYTES bytes: every page one full-page
# JPEG (A4 at 200 dpi) of its own, of its own size, as a scanner writes them.
# Eight photographs made once (ImageMagick) are the pictures; each page's JPEG
# carries a comment of its own length and text, so no two are alike. With
# SAME_SIZE=1 the comments are of one length, so that every page made from
# one photograph has the same size, as many scanners write them.
#   bash bench/make-scan.sh WORKDIR BYTES OUT.pdf SEED
set -euo pipefail
tmp=$1 bytes=$2 out=$3 seed=$4
mkdir -p "$tmp/base"
for k in 0 1 2 3 4 5 6 7; do
  [ -f "$tmp/base/$k.jpg" ] && continue
  convert -seed $((k + 1)) -size 827x1170 plasma: -resize 1654x2339 +noise Gaussian -quality 85 "$tmp/base/$k.jpg"
done
pages=$tmp/pages-$seed
rm -rf "$pages" && mkdir -p "$pages"
python3 - "$tmp/base" "$pages" "$bytes" "$seed" "${SAME_SIZE:-0}" <<'PY'
import os, sys
base, pages, total, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
same_size = sys.argv[5] == "1"
images = [open(os.path.join(base, f"{k}.jpg"), "rb").read() for k in range(8)]
written, i = 0, 0
while written < total:
    image = images[(i * 5 + seed) % 8]
    length = 30000 if same_size else 1000 + (i * 7919 + seed * 104729) % 60000
    text = (f"page {i} of scan {seed} " * 4000)[:length].encode()
    comment = b"\xff\xfe" + (len(text) + 2).to_bytes(2, "big") + text
    data = image[:2] + comment + image[2:]
    with open(os.path.join(pages, f"{i:05d}.jpg"), "wb") as f:
        f.write(data)
    with open(os.path.join(pages, f"{i:05d}.txt"), "w") as f:
        f.write(f"%%MediaBox 0 0 595 842\n%%Image Im0 {pages}/{i:05d}.jpg\nq 595 0 0 842 0 0 cm /Im0 Do Q\n")
    written += len(data)
    i += 1
PY
mutool create -o "$out" "$pages"/*.txt
rm -rf "$pages"
