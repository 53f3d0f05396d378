#!/usr/bin/python3
"""Install the faces the editor asks for by name, "Arial" and "Consolas", on Linux.

JUCE's Linux typeface list does not use fontconfig's aliases: it scans the <dir>
folders named in /etc/fonts/fonts.conf and compares a requested family name with each
font file's own family name, literally. A request for "Arial" therefore only finds a
face whose file calls itself "Arial"; otherwise every glyph comes from the default
sans-serif fallback in its regular style, so bold captions lose their weight.

This script writes copies of Liberation Sans (metric-compatible with Arial) named
"Arial", and of Liberation Mono named "Consolas" (no free face matches Consolas'
metrics; Liberation Mono's advance per pixel of font height is within a few percent of
it), into a folder that fonts.conf lists. It needs Debian's fonts-liberation2 and
python3-fonttools.

Usage: install-font-aliases.py [destination folder]   (default /usr/local/share/fonts/calverin)
"""

import pathlib
import subprocess
import sys

from fontTools.ttLib import TTFont

SOURCE_FOLDER = pathlib.Path("/usr/share/fonts/truetype/liberation2")
DEFAULT_DESTINATION = pathlib.Path("/usr/local/share/fonts/calverin")

# (source family prefix, new family name, new PostScript prefix)
ALIASES = [
    ("LiberationSans", "Arial", "Arial"),
    ("LiberationMono", "Consolas", "Consolas"),
]

STYLES = {
    "Regular": "Regular",
    "Bold": "Bold",
    "Italic": "Italic",
    "BoldItalic": "Bold Italic",
}

FAMILY, UNIQUE_ID, FULL_NAME, POSTSCRIPT_NAME, TYPOGRAPHIC_FAMILY = 1, 3, 4, 6, 16


def rename(source: pathlib.Path, destination: pathlib.Path, family: str, postscript_prefix: str,
           file_style: str, style: str) -> None:
    font = TTFont(source)
    postscript = f"{postscript_prefix}-{file_style}"
    full = family if style == "Regular" else f"{family} {style}"
    new_names = {
        FAMILY: family,
        UNIQUE_ID: f"{postscript} (renamed {source.name})",
        FULL_NAME: full,
        POSTSCRIPT_NAME: postscript,
        TYPOGRAPHIC_FAMILY: family,
    }
    name_table = font["name"]

    for record in list(name_table.names):
        if record.nameID in new_names:
            name_table.setName(new_names[record.nameID], record.nameID, record.platformID,
                               record.platEncID, record.langID)

    font.save(destination / f"{postscript}.ttf")


def main() -> int:
    destination = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_DESTINATION
    destination.mkdir(parents=True, exist_ok=True)

    for source_prefix, family, postscript_prefix in ALIASES:
        for file_style, style in STYLES.items():
            source = SOURCE_FOLDER / f"{source_prefix}-{file_style}.ttf"

            if not source.is_file():
                print(f"missing {source}: install fonts-liberation2", file=sys.stderr)
                return 1

            rename(source, destination, family, postscript_prefix, file_style, style)

    subprocess.run(["fc-cache", "-f", str(destination)], check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
