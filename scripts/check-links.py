#!/usr/bin/python3
"""Checks a merged file against its inputs, independently of our own code: walks every
internal link and bookmark of each input and of the output (with pikepdf), compares where
each leads (page within its input, and view), and prints the page counts poppler sees.

    scripts/check-links.py merged.pdf first.pdf second.pdf ...

Needs Debian's python3-pikepdf and poppler-utils."""
import sys, subprocess, pikepdf

def name_tree(root):
    out = {}
    if root is None: return out
    stack = [root]; seen=set()
    while stack:
        n = stack.pop()
        if not isinstance(n, pikepdf.Dictionary): continue
        try:
            og = n.objgen
            if og != (0,0):
                if og in seen: continue
                seen.add(og)
        except Exception: pass
        if "/Names" in n:
            a = n.Names
            for i in range(0, len(a)-1, 2):
                k = bytes(a[i]); out.setdefault(k, a[i+1])
        if "/Kids" in n:
            stack.extend(list(n.Kids))
    return out

class Doc:
    def __init__(self, path):
        self.pdf = pikepdf.open(path)
        self.pages = [p.obj for p in self.pdf.pages]
        self.index = {p.objgen: i for i, p in enumerate(self.pages)}
        root = self.pdf.Root
        self.tree = name_tree(root.Names.get("/Dests")) if "/Names" in root else {}
        self.old = root.get("/Dests")
    def resolve(self, d, depth=0):
        if depth > 4 or d is None: return None
        if isinstance(d, pikepdf.Dictionary) and "/D" in d: return self.resolve(d.D, depth+1)
        if isinstance(d, pikepdf.String):
            return self.resolve(self.tree.get(bytes(d)), depth+1)
        if isinstance(d, pikepdf.Name):
            return self.resolve(self.old.get(str(d)) if self.old is not None else None, depth+1)
        if isinstance(d, pikepdf.Array) and len(d) > 0:
            p = d[0]
            try: i = self.index.get(p.objgen)
            except Exception: i = None
            if i is None: return None
            return (i, " ".join(str(x) for x in list(d)[1:]))
        return None
    def dest_of(self, h):
        if "/Dest" in h: return True, h.Dest
        a = h.get("/A")
        if isinstance(a, pikepdf.Dictionary) and a.get("/S") == "/GoTo": return True, a.get("/D")
        return False, None
    def links(self, lo, hi):
        out = []
        for p in self.pages[lo:hi]:
            for a in p.get("/Annots", []) or []:
                if not isinstance(a, pikepdf.Dictionary): continue
                ok, d = self.dest_of(a)
                if ok: out.append(self.resolve(d))
        return out
    def bookmarks(self, parent):
        out = []; seen = set()
        def children(it):
            c = it.get("/First"); r = []
            while isinstance(c, pikepdf.Dictionary) and c.objgen not in seen:
                seen.add(c.objgen); r.append(c); c = c.get("/Next")
            return r
        stack = list(reversed(children(parent))) if parent is not None else []
        while stack:
            it = stack.pop(); ok, d = self.dest_of(it)
            out.append(self.resolve(d) if ok else None)
            stack.extend(reversed(children(it)))
        return out

def poppler_pages(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    for l in out.splitlines():
        if l.startswith("Pages:"): return int(l.split()[1])
    return -1

def main(out_path, inputs):
    out = Doc(out_path)
    c = out.pdf.Root.Outlines.get("/First"); items=[]
    while isinstance(c, pikepdf.Dictionary): items.append(c); c = c.get("/Next")
    off = 0; total = lost_l = lost_b = 0
    print(f"output: {len(out.pages)} pages (poppler {poppler_pages(out_path)})")
    for k, path in enumerate(inputs):
        d = Doc(path); n = len(d.pages)
        li, lo = d.links(0, n), out.links(off, off+n)
        bi = d.bookmarks(d.pdf.Root.get("/Outlines"))
        bo = out.bookmarks(items[k]) if k < len(items) else []
        def lost(a, b):
            m = 0
            for i, t in enumerate(a):
                if t is None: continue
                e = (t[0]+off, t[1])
                if i >= len(b) or b[i] != e: m += 1
            return m
        ll, lb = lost(li, lo), lost(bi, bo)
        live = sum(1 for t in li + bi if t is not None)
        total += live; lost_l += ll; lost_b += lb
        print(f"input {k+1} {path.split('/')[-1]}: pages {n} (poppler {poppler_pages(path)}), "
              f"links {sum(1 for t in li if t)}/{len(li)} live, bookmarks {sum(1 for t in bi if t)}/{len(bi)} live; lost links {ll}, lost bookmarks {lb}")
        off += n
    print(f"TOTAL live {total}, lost links {lost_l}, lost bookmarks {lost_b}")

if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
