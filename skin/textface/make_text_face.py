#!/usr/bin/python3
"""Makes the text face the windows draw their own texts with: Noto Sans CJK SC cut down to
the characters those texts use, under a family name of its own so that it never stands in
for a full Noto Sans CJK that the host may have.

    make_text_face.py OUTPUT.otf SOURCE.ttc QT_TRANSLATION.qm TEXT_FILE...

The characters are every non-ASCII character of the text files (the programs' sources, whose
Chinese texts are their own), the printable ASCII characters with the accented letters of English, and the translations of the Qt
texts shown inside the programs' windows.
"""

import struct
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection

FAMILY = "QmTextFace"
SOURCE_FAMILY = "Noto Sans CJK SC"
# Qt's own texts inside the programs' windows: the message boxes' buttons and the folder
# field's menu. The folder dialog's many texts are left to the host's fonts.
QT_CONTEXTS = {"QPlatformTheme", "QLineEdit"}
# The accented letters that fontconfig's English asks of a font: with them the face counts
# as one for Latin text, and Qt's font matching then serves every script of a text size from
# one font engine.
ENGLISH_LETTERS = "ÀÇÈÉÊËÎÏÑÔÖÙÛÜàçèéêëîïñôöùûüÿ"
# Copyright, family, style, unique name, full name, version, PostScript name, licence
# and its address: the licence travels with the face.
NAME_IDS = [0, 1, 2, 3, 4, 5, 6, 13, 14]

QM_MAGIC = bytes.fromhex("3cb86418caef9c95cd211cbf60a1bddd")
QM_MESSAGES = 0x69
TAG_END, TAG_TRANSLATION, TAG_OBSOLETE, TAG_CONTEXT = 1, 3, 5, 7


def qm_sections(data):
    if data[:16] != QM_MAGIC:
        raise SystemExit("make_text_face: not a Qt translation file")
    at = 16
    while at < len(data):
        tag = data[at]
        (length,) = struct.unpack(">I", data[at + 1:at + 5])
        yield tag, data[at + 5:at + 5 + length]
        at += 5 + length


def qm_messages(block):
    """Yields (context, translation) of each message of a translation's message block."""
    at, context, translation = 0, None, None
    while at < len(block):
        tag = block[at]
        at += 1
        if tag == TAG_END:
            yield context, translation
            context, translation = None, None
            continue
        if tag == TAG_OBSOLETE:
            at += 4
            continue
        (length,) = struct.unpack(">I", block[at:at + 4])
        at += 4
        if length == 0xFFFFFFFF:  # a null text
            continue
        value = block[at:at + length]
        at += length
        if tag == TAG_TRANSLATION:
            translation = value.decode("utf-16-be")
        elif tag == TAG_CONTEXT:
            context = value.decode("utf-8")


def translated_characters(path):
    with open(path, "rb") as file:
        data = file.read()
    characters = set()
    for tag, block in qm_sections(data):
        if tag != QM_MESSAGES:
            continue
        for context, translation in qm_messages(block):
            if context in QT_CONTEXTS and translation:
                characters.update(translation)
    return characters


def text_characters(paths):
    characters = {chr(code) for code in range(0x20, 0x7F)} | set(ENGLISH_LETTERS)
    for path in paths:
        with open(path, encoding="utf-8") as file:
            characters.update(c for c in file.read() if ord(c) >= 0x80)
    return characters


def source_font(path):
    for font in TTCollection(path).fonts:
        if font["name"].getDebugName(1) == SOURCE_FAMILY:
            return font
    raise SystemExit(f"make_text_face: {path} holds no {SOURCE_FAMILY}")


def rename(font):
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (16, 17):
            names.removeNames(nameID=record.nameID)
    replacements = {1: FAMILY, 3: f"{FAMILY}-Regular", 4: FAMILY, 6: f"{FAMILY}-Regular"}
    for record in names.names:
        if record.nameID in replacements:
            record.string = replacements[record.nameID]
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [f"{FAMILY}-Regular"]
        top = cff.topDictIndex[0]
        top.FullName = FAMILY
        top.FamilyName = FAMILY


def main(arguments):
    if len(arguments) < 4:
        raise SystemExit(__doc__)
    output, source, translation, texts = arguments[0], arguments[1], arguments[2], arguments[3:]
    characters = text_characters(texts) | translated_characters(translation)
    characters = {c for c in characters if c.isprintable() or c == " "}
    font = source_font(source)
    options = subset.Options()
    options.name_IDs = NAME_IDS
    options.name_languages = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(text="".join(sorted(characters)))
    subsetter.subset(font)
    rename(font)
    # The same sources make the same bytes: the face keeps the source's date.
    font.recalcTimestamp = False
    font.save(output)


if __name__ == "__main__":
    main(sys.argv[1:])
