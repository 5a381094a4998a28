# Writes reportlab-form.pdf: one page with a text field, a radio group, a check box and a choice.
from reportlab.pdfgen import canvas

c = canvas.Canvas("reportlab-form.pdf", pagesize=(283, 227), invariant=1)
c.setFont("Helvetica", 10)
c.drawString(10, 200, "Generated form")
form = c.acroForm
form.textfield(name="city", value="Paris", x=100, y=190, width=150, height=20)
for n, value in enumerate(("north", "south")):
    form.radio(name="way", value=value, selected=(n == 0), x=20 + 60 * n, y=150, size=16)
form.checkbox(name="sure", checked=True, x=20, y=110, size=16)
form.choice(name="pick", value="one", options=["one", "two"], x=100, y=110, width=100, height=20)
c.showPage()
c.save()
