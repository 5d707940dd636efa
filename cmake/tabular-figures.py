#!/usr/bin/python3
"""Makes a face whose plain digits are its tabular ones.

Qt 6.4 cannot ask a font for a feature, so figures that change in place
(a percentage, a byte count) would shift with proportional digits. This
derives the same face with each character that the font's "tnum" feature
substitutes mapped straight to its substitute, under its own family name so
it never stands in for the original. The licence (SIL OFL 1.1, no reserved
name) allows the derived face; the name and licence records stay.

usage: tabular-figures.py SOURCE.ttf OUTPUT.ttf
"""
import sys

from fontTools.ttLib import TTFont

FAMILY_FROM, FAMILY_TO = "Geist", "Geist Tabular"
POSTSCRIPT_FROM, POSTSCRIPT_TO = "Geist-", "GeistTabular-"


def tabular_map(font):
    """Glyph to tabular glyph, from every single substitution of "tnum"."""
    gsub = font["GSUB"].table
    mapping = {}
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag != "tnum":
            continue
        for index in record.Feature.LookupListIndex:
            lookup = gsub.LookupList.Lookup[index]
            for sub in lookup.SubTable:
                if lookup.LookupType == 7:  # extension
                    sub = sub.ExtSubTable
                mapping.update(getattr(sub, "mapping", {}) or {})
    return mapping


def main(source, output):
    font = TTFont(source)
    mapping = tabular_map(font)
    if not mapping:
        sys.exit(f"{source}: no tabular figures to map")
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, glyph in list(table.cmap.items()):
            if glyph in mapping:
                table.cmap[code] = mapping[glyph]
    for record in font["name"].names:
        text = record.toUnicode()
        if record.nameID == 6:
            renamed = text.replace(POSTSCRIPT_FROM, POSTSCRIPT_TO, 1)
        elif record.nameID in (1, 3, 4, 16, 21):
            renamed = text.replace(FAMILY_FROM, FAMILY_TO, 1)
        else:
            continue
        if renamed == text:
            sys.exit(f"{source}: name {record.nameID} ({text!r}) does not carry {FAMILY_FROM!r}")
        record.string = renamed
    # The same bytes from the same source, build after build.
    font.recalcTimestamp = False
    font.save(output)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
