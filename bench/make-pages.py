#!/usr/bin/python3
"""Writes a PDF of 100,000 pages in a balanced page tree.

Every page is a small dictionary that shares one content stream; the media
box and the resources are inherited from the root of the page tree, so a
merger has to walk the tree to give each page its own. Every node of the
tree holds at most FANOUT kids. Classic cross-reference table. About 10 MB.

    /usr/bin/python3 bench/make-pages.py OUT.pdf [PAGES [FANOUT]]
"""
import sys

sys.dont_write_bytecode = True  # leaves bench/ as it is
from classic_pdf import ClassicPdf  # noqa: E402


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    fanout = int(sys.argv[3]) if len(sys.argv) > 3 else 32

    # Numbers: 1 catalog, 2 root of the page tree, 3 content, 4 font,
    # then the pages, then the inner nodes of the tree, level by level.
    next_number = 5
    level = list(range(next_number, next_number + pages))
    next_number += pages
    parent = {}
    kids = {2: None}
    counts = {n: 1 for n in level}
    while len(level) > fanout:
        upper = []
        for start in range(0, len(level), fanout):
            node = next_number
            next_number += 1
            kids[node] = level[start : start + fanout]
            counts[node] = sum(counts[k] for k in kids[node])
            for k in kids[node]:
                parent[k] = node
            upper.append(node)
        level = upper
    kids[2] = level
    counts[2] = pages
    for k in level:
        parent[k] = 2

    count = next_number  # object 0 included
    with open(out, "wb") as f:
        pdf = ClassicPdf(f, count)

        def kid_list(node):
            return b" ".join(b"%d 0 R" % k for k in kids[node])

        pdf.obj(1, b"<</Type/Catalog/Pages 2 0 R>>")
        pdf.obj(
            2,
            b"<</Type/Pages/Kids[%s]/Count %d/MediaBox[0 0 612 792]/Resources<</Font<</F1 4 0 R>>>>>>"
            % (kid_list(2), pages),
        )
        pdf.stream(3, b"BT /F1 24 Tf 72 700 Td (one of %d pages) Tj ET" % pages)
        pdf.obj(4, b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>")
        for n in range(5, 5 + pages):
            pdf.obj(n, b"<</Type/Page/Parent %d 0 R/Contents 3 0 R>>" % parent[n])
        for n in range(5 + pages, count):
            pdf.obj(n, b"<</Type/Pages/Parent %d 0 R/Kids[%s]/Count %d>>" % (parent[n], kid_list(n), counts[n]))
        pdf.finish()

if __name__ == "__main__":
    main()
