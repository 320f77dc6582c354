#!/usr/bin/python3
"""The athletes' list through ReportLab, the peer our print action is held
against: the athletes of a program folder's Atleti.dbf (read with dbfread)
by group, sex, category and name, a heading per group, sex and category
and a table of the same seven columns per category (header row repeated on
each page), a running header and a footer with the page number, A4. Its
text is in the face our template names (Arial, as fontconfig resolves it),
embedded as our copy embeds it: the same work for both writers.

usage: elenco_atleti_reportlab.py PROGRAM_FOLDER OUTPUT.pdf
"""
import subprocess
import sys
from itertools import groupby

from dbfread import DBF
from reportlab.lib import colors
from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import getSampleStyleSheet
from reportlab.lib.fonts import addMapping
from reportlab.lib.units import mm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.platypus import Paragraph, SimpleDocTemplate, Table, TableStyle


def embedded_faces():
    """Registers the template's face, regular and bold, as embedded TrueType fonts."""
    def file_of(pattern):
        return subprocess.run(["fc-match", "-f", "%{file}", pattern], check=True, capture_output=True,
                              text=True).stdout
    pdfmetrics.registerFont(TTFont("Corpo", file_of("Arial")))
    pdfmetrics.registerFont(TTFont("Corpo-Bold", file_of("Arial:bold")))
    addMapping("Corpo", 0, 0, "Corpo")
    addMapping("Corpo", 1, 0, "Corpo-Bold")
    addMapping("Corpo", 0, 1, "Corpo")
    addMapping("Corpo", 1, 1, "Corpo-Bold")


def main():
    folder, out = sys.argv[1], sys.argv[2]
    embedded_faces()
    groups = {g["ID_GRUPPO"]: g["NOME_GRUPP"].strip() for g in DBF(folder + "/Archivi/Gruppi.dbf", encoding="cp1252")}
    athletes = [a for a in DBF(folder + "/Archivi/Atleti.dbf", encoding="cp1252")]
    athletes.sort(key=lambda a: (a["ID_GRUPPO"] or 0, a["SESSO"] or "", a["CATEGORIA"] or "", a["NOMINATIVO"] or ""))

    styles = getSampleStyleSheet()
    h1, h2, h3, body = styles["Title"], styles["Heading2"], styles["Heading3"], styles["Normal"]
    for st in (h1, h2, h3):
        st.fontName = "Corpo-Bold"
    body.fontName = "Corpo"
    widths = [w * 186 * mm for w in (0.05, 0.31, 0.09, 0.21, 0.10, 0.14, 0.10)]
    style = TableStyle([
        ("GRID", (0, 0), (-1, -1), 0.5, colors.HexColor("#9aa9bd")),
        ("BACKGROUND", (0, 0), (-1, 0), colors.HexColor("#dfe7f1")),
        ("FONTNAME", (0, 0), (-1, -1), "Corpo"),
        ("FONTNAME", (0, 0), (-1, 0), "Corpo-Bold"),
        ("FONTSIZE", (0, 0), (-1, -1), 9),
        ("ALIGN", (0, 0), (0, -1), "RIGHT"),
        ("ALIGN", (4, 0), (4, -1), "RIGHT"),
    ])
    story = [Paragraph("Anagrafica atleti", h1), Paragraph("Atleti: %d" % len(athletes), body)]
    for gid, in_group in groupby(athletes, key=lambda a: a["ID_GRUPPO"] or 0):
        in_group = list(in_group)
        story.append(Paragraph("%s (atleti: %d)" % (groups.get(gid, "Senza gruppo"), len(in_group)), h2))
        for sex, in_sex in groupby(in_group, key=lambda a: a["SESSO"] or ""):
            in_sex = list(in_sex)
            story.append(Paragraph("Sesso %s (atleti: %d)" % (sex, len(in_sex)), h3))
            for cat, in_cat in groupby(in_sex, key=lambda a: a["CATEGORIA"] or ""):
                story.append(Paragraph("Categoria %s" % (cat.strip() or "prima fascia"), body))
                rows = [["N.", "Atleta", "Anno", "Codice fiscale", "Pettorale", "Bracciale", "Idoneità"]]
                for i, a in enumerate(in_cat, 1):
                    rows.append([str(i), a["NOMINATIVO"] or "", str(a["ANNO_NASC"] or ""), a["CF"] or "",
                                 str(a["PETTORALE"] or ""), a["BRACCIALE"] or "", "Si" if a["IDONEITA"] else "No"])
                table = Table(rows, colWidths=widths, repeatRows=1)
                table.setStyle(style)
                story.append(table)

    def page(canvas, doc):
        canvas.saveState()
        canvas.setFont("Corpo", 8)
        canvas.drawString(12 * mm, A4[1] - 10 * mm, "Anagrafica atleti")
        canvas.drawCentredString(A4[0] / 2, 8 * mm, "Anagrafica atleti - pagina %d" % doc.page)
        canvas.restoreState()

    doc = SimpleDocTemplate(out, pagesize=A4, leftMargin=12 * mm, rightMargin=12 * mm, topMargin=16 * mm,
                            bottomMargin=16 * mm, title="Anagrafica atleti", author="Corrimeta")
    doc.build(story, onFirstPage=page, onLaterPages=page)


if __name__ == "__main__":
    main()
