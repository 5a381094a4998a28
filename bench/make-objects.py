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


def main():
    out = sys.argv[1]
    groups = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    per_group = int(sys.argv[3]) if len(sys.argv) > 3 else 1000

    # Numbers: 1 catalog, 2 page tree, 3 page, 4 content, 5 font,
    # 6 the outer array, then the inner arrays, then the dictionaries.
    first_inner = 7
    first_leaf = first_inner + groups
    count = first_leaf + groups * per_group  # object 0 included

    offsets = [0] * count
    with open(out, "wb") as f:
        written = 0

        def put(data):
            nonlocal written
            f.write(data)
            written += len(data)

        def obj(number, body):
            offsets[number] = written
            put(b"%d 0 obj\n%s\nendobj\n" % (number, body))

        put(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        obj(1, b"<</Type/Catalog/Pages 2 0 R>>")
        obj(2, b"<</Type/Pages/Kids[3 0 R]/Count 1>>")
        obj(
            3,
            b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
            b"/Resources<</Font<</F1 5 0 R>>/Properties 6 0 R>>>>",
        )
        text = b"BT /F1 24 Tf 72 700 Td (%d small objects) Tj ET" % (groups * per_group)
        obj(4, b"<</Length %d>>\nstream\n%s\nendstream" % (len(text) + 1, text))
        obj(5, b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>")
        obj(6, b"[" + b" ".join(b"%d 0 R" % (first_inner + g) for g in range(groups)) + b"]")
        for g in range(groups):
            base = first_leaf + g * per_group
            obj(first_inner + g, b"[" + b" ".join(b"%d 0 R" % (base + k) for k in range(per_group)) + b"]")
        # Compact, as the bulk of the file: "N 0 obj<</K k>>endobj".
        for n in range(first_leaf, count):
            offsets[n] = written
            put(b"%d 0 obj<</K %d>>endobj\n" % (n, (n - first_leaf) % per_group))

        xref = written
        lines = [b"xref\n0 %d\n" % count, b"0000000000 65535 f \n"]
        lines.extend(b"%010d 00000 n \n" % offsets[n] for n in range(1, count))
        put(b"".join(lines))
        put(b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (count, xref))


if __name__ == "__main__":
    main()
