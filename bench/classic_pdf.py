"""A PDF file written object by object, with a classic cross-reference table
(one 20-byte line per object, as older writers made them): what the
generated workloads (make-objects.py, make-pages.py) share."""


class ClassicPdf:
    def __init__(self, f, count):
        """`count` objects, object 0 included, go to the open binary file `f`."""
        self.f = f
        self.count = count
        self.offsets = [0] * count
        self.written = 0
        self.put(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")

    def put(self, data):
        self.f.write(data)
        self.written += len(data)

    def obj(self, number, body):
        self.offsets[number] = self.written
        self.put(b"%d 0 obj\n%s\nendobj\n" % (number, body))

    def compact_obj(self, number, body):
        """Without line breaks, as the bulk of a large file: "N 0 obj<<...>>endobj"."""
        self.offsets[number] = self.written
        self.put(b"%d 0 obj%sendobj\n" % (number, body))

    def stream(self, number, data):
        self.obj(number, b"<</Length %d>>\nstream\n%s\nendstream" % (len(data) + 1, data))

    def finish(self):
        """The table and the trailer; object 1 is the catalog."""
        xref = self.written
        lines = [b"xref\n0 %d\n" % self.count, b"0000000000 65535 f \n"]
        lines.extend(b"%010d 00000 n \n" % self.offsets[n] for n in range(1, self.count))
        self.put(b"".join(lines))
        self.put(b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (self.count, xref))
