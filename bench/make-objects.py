#!/usr/bin/python3
"""Writes a one-page PDF whose page reaches 10**6 tiny objects.

The page's /Resources /Properties holds an array of 1,000 references to
arrays of 1,000 references to small dictionaries, so that a merger has to
copy every one of them to keep the page whole. The cross-reference table is
a classic one (no object streams), one 20-byte line per object, as older
writers made them. About 60 MB.

    /usr/bin/python3 bench/make-objects.py OUT.pdf [GROUPS [PER_GROUP]]
"""
import sys

sys.dont_write_bytecode = True  # leaves bench/ as it is
from classic_pdf import ClassicPdf  # noqa: E402


def main():
    out = sys.argv[1]
    groups = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    per_group = int(sys.argv[3]) if len(sys.argv) > 3 else 1000

    # Numbers: 1 catalog, 2 page tree, 3 page, 4 content, 5 font,
    # 6 the outer array, then the inner arrays, then the dictionaries.
    first_inner = 7
    first_leaf = first_inner + groups
    count = first_leaf + groups * per_group  # object 0 included

    with open(out, "wb") as f:
        pdf = ClassicPdf(f, count)
        pdf.obj(1, b"<</Type/Catalog/Pages 2 0 R>>")
        pdf.obj(2, b"<</Type/Pages/Kids[3 0 R]/Count 1>>")
        pdf.obj(
            3,
            b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
            b"/Resources<</Font<</F1 5 0 R>>/Properties 6 0 R>>>>",
        )
        pdf.stream(4, b"BT /F1 24 Tf 72 700 Td (%d small objects) Tj ET" % (groups * per_group))
        pdf.obj(5, b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>")
        pdf.obj(6, b"[" + b" ".join(b"%d 0 R" % (first_inner + g) for g in range(groups)) + b"]")
        for g in range(groups):
            base = first_leaf + g * per_group
            pdf.obj(first_inner + g, b"[" + b" ".join(b"%d 0 R" % (base + k) for k in range(per_group)) + b"]")
        for n in range(first_leaf, count):
            pdf.compact_obj(n, b"<</K %d>>" % ((n - first_leaf) % per_group))
        pdf.finish()

if __name__ == "__main__":
    main()
