#!/usr/bin/env python3
"""Writes the expected output of the example-convert case.

The field values below were worked out by hand from the example collection's
texts (edit text first, then the harvested information text, then the
defaults from the tune's path); this script only lays them out as bytes: the
tune program rebased to 0x1001 with its first-line number patched, the
257-byte header and the trailer, plus the notes texts, and the case's tree
file. It never runs DRUXted.

Run from anywhere: python3 tests/e2e/tools/example_convert_expected.py
"""

import os
import pathlib
import sys

REPO = pathlib.Path(__file__).resolve().parents[3]
COLLECTION = REPO / "examples" / "collection"
CASE = REPO / "tests" / "e2e" / "cases" / "example-convert"

sys.path.insert(0, str(REPO / "tools"))
from ted_layout import (BASIC_SYS, DATA_ADDRESS, DEFAULT_TIMER, FIELD_WIDTH, FLAG_KEY_DATA,
                        FLAG_PLAY_TIMES, TIMER_SOURCE_DEFAULT, TIMER_SOURCE_FRAME_MULTIPLE, UNLIMITED, header,
                        patch_first_line, rebase, trailer)

KEY_SPACE = 60
KEY_RETURN = 1

# One entry per tune of the collection.
#   source:   the program that is read (the edited copy where there is one)
#   init:     the init address; None means "derived from the image", and the
#             value in default_init is then checked against that derivation
#   fields:   title, author, date, tool as the header holds them (text from
#             the texts is encoded in ISO-8859-2, a default is kept as it is)
#   times:    play time per subtune in seconds
#   keys:     None, or (key delay, key index per subtune)
TUNES = [
    dict(path="musicians/Jan_Kowalski/Polar_Night.prg",
         source="edits/musicians/Jan_Kowalski/Polar_Night.prg", n=1219,
         init=None, default_init=0x100D, play=0, subtunes=1, timer=None,
         fields=("Polar Night", "Jan Kowalski", "1989", "Kowalski Music Driver"),
         times=[3 * 60 + 12], keys=None,
         notes="Notes: Title music of the unreleased game Arktika.\n"
               "Covers: \n"),
    dict(path="musicians/Jan_Kowalski/early/First_Steps.prg", n=695,
         init=None, default_init=0x100D, play=0, subtunes=1, timer=None,
         fields=("First Steps", "Jan Kowalski", "", ""),
         times=[65], keys=None,
         notes="Notes: His first tune, typed in on a borrowed Plus/4.\n"),
    dict(path="musicians/Jiri_Rezac/Moravian_Dance.prg", n=2275,
         init=None, default_init=0x100D, play=0, subtunes=3, timer=None,
         fields=("Moravian Dance", "Jiří Řezáč", "1990", "Rezac Player 1.2"),
         times=[160, 115, UNLIMITED], keys=None,
         notes="Title1: Dance of the Fields\n"
               "Notes: Three dances from the south of Moravia, one per song.\n"
               "Covers: Moravian folk dances\n"
               "Title2: White Wine\n"
               "Covers2: Vínečku bílý\n"
               "Title3: Finale\n"
               "Covers3: Hulán\n"),
    dict(path="musicians/Jiri_Rezac/Skala.prg", n=3003,
         init=None, default_init=0x100D, play=0, subtunes=1, timer=None,
         fields=("Skála", "Jiri Rezac", "1991", "Rezac Player 2.0"),
         times=[130], keys=None,
         notes="Notes: Saved with a loader at $0801; the tune itself starts at $1001.\n"
               "Covers: Horo, horo, vysoká jsi\n"),
    dict(path="musicians/Zdenek_Ryba/Night_Train.prg", n=1449,
         init=0x2000, play=0x2003, subtunes=1, timer=8867,
         fields=("Night Train", "Zdeněk Ryba", "1992-11", "Ryba Tracker"),
         times=[241], keys=None,
         notes="Notes: Composed on the night train from Brno to Prague.\n"
               "Covers: The Loco-Motion\n"),
    dict(path="musicians/Pawel_Wrobel/Hejnal_Remix.prg", n=1092,
         init=None, default_init=0x100D, play=0, subtunes=3, timer=None,
         fields=("Hejnał Remix", "Paweł Wróbel", "1994-03-21", "Wróbel Sound System"),
         times=[125, 48, UNLIMITED], keys=None,
         notes="Title1: Hejnał (full)\n"
               "Notes: The trumpet call from the tower of St. Mary's Church in Kraków,"
               " broken off where tradition breaks it off.\n"
               "Covers: Hejnał mariacki\n"
               "Title2: Short fanfare\n"
               "Title3: Endless loop\n"),
    dict(path="demos/Party_Intro.prg", n=1490,
         init=None, default_init=0x1017, play=0, subtunes=2, timer=None,
         fields=("Party Intro", "Paweł Wróbel", "1993", "DemoSound 2.1"),
         times=[45, 210], keys=(20, [KEY_SPACE, KEY_RETURN]),
         notes="Title1: Loader\n"
               "Notes: Loader music of the invitation to the Silesia Party 1993.\n"
               "Covers: Popcorn\n"
               "Title2: Scroller\n"
               "Notes2: Plays while the greetings scroll by.\n"
               "Covers2: Axel F\n"),
    # No page and no values but the date: title and author come from the path.
    dict(path="demos/Sound_Check.prg", n=429,
         init=None, default_init=0x100D, play=0, subtunes=1, timer=None,
         fields=("Sound Check", "Demos", "1986", ""),
         times=[0], keys=None, notes=None),
    # Directly in the player folder: no folder to take an author from.
    dict(path="Menu_Jingle.prg", n=560,
         init=None, default_init=0x100D, play=0, subtunes=1, timer=None,
         fields=("Menu Jingle", "", "1988", "own routine"),
         times=[20], keys=None,
         notes="Notes: Plays in the disk menu of many releases; the composer is unknown.\n"),
]


def init_from_image(image):
    """First SYS token from address 0x1005 on, and the digits after it."""
    try:
        at = image.index(BASIC_SYS, 6)
    except ValueError:
        return DATA_ADDRESS
    value = 0
    for byte in image[at + 1:]:
        if not 0x30 <= byte <= 0x39:
            break
        value = value * 10 + byte - 0x30
    return value & 0xFFFF if value else DATA_ADDRESS


def text_field(text):
    raw = text.encode("iso8859_2")
    assert len(raw) <= FIELD_WIDTH
    return raw


def ted_file(tune):
    program = (COLLECTION / tune.get("source", "players/" + tune["path"])).read_bytes()
    assert len(program) == tune["n"]
    image = rebase(program)
    init = tune["init"]
    if init is None:
        assert init_from_image(image) == tune["default_init"], tune["path"]
        init = tune["default_init"]
    patch_first_line(image)

    flags = FLAG_PLAY_TIMES | (FLAG_KEY_DATA if tune["keys"] else 0)
    timer_source = TIMER_SOURCE_FRAME_MULTIPLE if tune["timer"] else TIMER_SOURCE_DEFAULT
    head = header(len(image), init, tune["play"], tune["subtunes"], timer_source, tune["timer"] or DEFAULT_TIMER,
                  flags, tuple(text_field(text) for text in tune["fields"]))

    assert len(tune["times"]) == max(tune["subtunes"], 1)
    if tune["keys"]:
        assert len(tune["keys"][1]) == tune["subtunes"]
    return bytes(image) + head + trailer(tune["times"], tune["keys"])


def output_path(root, path, extension):
    return pathlib.Path(root) / (path[: path.rindex(".")] + extension)


def main():
    expected = CASE / "expected"
    outputs = []
    for tune in TUNES:
        ted = expected / output_path("DRUX-ted", tune["path"], ".ted")
        ted.parent.mkdir(parents=True, exist_ok=True)
        ted.write_bytes(ted_file(tune))
        outputs.append(ted.relative_to(expected))
        if tune["notes"] is not None:
            notes = expected / output_path("DRUX-info", tune["path"], ".txt")
            notes.parent.mkdir(parents=True, exist_ok=True)
            notes.write_bytes(tune["notes"].encode("utf-8"))
            outputs.append(notes.relative_to(expected))

    # Every directory of the player folder gets its two mirror directories,
    # whether or not a file lands in it.
    tree = set()
    for folder, _, files in os.walk(COLLECTION):
        rel = pathlib.Path(folder).relative_to(COLLECTION)
        if rel.parts:
            tree.add(rel.as_posix() + "/")
        for name in files:
            tree.add((rel / name).as_posix())
        if rel.parts and rel.parts[0] == "players":
            for root in ("DRUX-ted", "DRUX-info"):
                tree.add(pathlib.Path(root, *rel.parts[1:]).as_posix() + "/")
    tree.update(path.as_posix() for path in outputs)
    ordered = sorted(tree, key=lambda path: path.encode("utf-8"))
    (CASE / "tree").write_text("".join(path + "\n" for path in ordered))


if __name__ == "__main__":
    main()
