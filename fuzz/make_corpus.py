#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/<target>/.

The seeds are small realistic inputs: the example collection's pages, tune
programs and texts when examples/collection/ is there, its TED music files as
the end-to-end example case expects them (for ted_fuzz and play_fuzz), and hand-made inputs
for the edges of each target (load addresses around 0x1001, pages with many
songs, texts with cut UTF-8 sequences). The input layouts are described at
the top of each target's source. Run it from anywhere; it writes the same
bytes every time and leaves other files in the corpus folders alone (inputs
that once made a target fail are kept there as they are).
"""

import pathlib
import sys

FUZZ = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(FUZZ.parent / "tools"))
from ted_layout import (BASIC_SYS, DEFAULT_KEY_DELAY, FLAG_KEY_DATA, FLAG_PLAY_TIMES, MAGIC, NO_KEY,
                        OFFSET_DATA_ADDRESS, OFFSET_DATA_OFFSET, OFFSET_FLAGS, OFFSET_TIMER_SOURCE,
                        OFFSET_TIMER_VALUE, OFFSET_TRAILER, basic_line, header, patch_first_line, trailer, word)

COLLECTION = FUZZ.parent / "examples" / "collection"
SEP = b"\x00\xff"


def write(target, name, data):
    folder = FUZZ / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def read(path):
    try:
        return path.read_bytes()
    except OSError:
        return b""


# --- tune_fuzz: 3-byte length, program, entry path NUL edit text NUL info text

def tune_input(program, entry=b"players/demos/tune.prg", edit=b"", info=b""):
    n = len(program)
    return bytes((n & 0xFF, n >> 8 & 0xFF, n >> 16 & 0xFF)) + program + entry + b"\0" + edit + b"\0" + info


def basic_tune(load=0x1001, code=b"\x60", sys_digits=b"4109"):
    # 10 SYS<digits>, end of the BASIC text, then the code.
    return word(load) + basic_line(load, 10, bytes((BASIC_SYS,)) + sys_digits) + code


def tune_seeds():
    write("tune_fuzz", "clean-basic-tune", tune_input(basic_tune()))
    write("tune_fuzz", "all-keys", tune_input(
        basic_tune(),
        b"players/musicians/Some_One/ice_cave_theme.prg",
        b"SubTunes: 3\nKeyPress2: space\nKeyDelay: 300\nPlayTime: 2:30\nPlayTime3: Unlimited\n"
        b"InitAddress: 0x100d\nPlayAddress: 1010\nFrameSpeed: 12x\nTitle1: intro\nNotes2: second\n"
        b"Covers3: third\r\nAuthor: \xc5\x81\xc3\xb3d\xc5\xba\n",
        b"Title: slow_intro\nAuthor: ignored\nDate: 1989\nTool: \xe2\x82\xacuro \xc4\n"))
    write("tune_fuzz", "subtunes-zero", tune_input(basic_tune(), edit=b"SubTunes: 256\nKeyPress1: Return\n"))
    write("tune_fuzz", "empty-info-values", tune_input(basic_tune(), info=b"Title: \nNotes: \nSubTunes: 2\n"))
    write("tune_fuzz", "load-0801-loader", tune_input(basic_tune(0x0801, b"\xea" * 3000)))
    write("tune_fuzz", "load-1201-above", tune_input(b"\x01\x12\x9e4609\x00"))
    write("tune_fuzz", "load-1002", tune_input(b"\x02\x10\xaa\xbb\xcc\xdd"))
    write("tune_fuzz", "load-1000-nothing-left", tune_input(b"\x00\x10"))
    write("tune_fuzz", "load-1000-one-byte", tune_input(b"\x00\x10\xff"))
    write("tune_fuzz", "load-0000-image-of-two-bytes", tune_input(b"\x00\x00" + b"\x01" * 4097))
    write("tune_fuzz", "load-ffff", tune_input(b"\xff\xff\x60"))
    write("tune_fuzz", "load-ffff-wrapping-trailer", tune_input(b"\xff\xff" + b"\x9e65536" + b"\x00" * 4000))
    write("tune_fuzz", "empty-program", tune_input(b""))
    write("tune_fuzz", "one-byte-program", tune_input(b"\x01"))
    write("tune_fuzz", "longer-than-64k", tune_input(b"\x01\x10" + b"\x00" * 65535))
    write("tune_fuzz", "largest-program", tune_input(b"\x01\x10" + b"\x00" * 65534))
    write("tune_fuzz", "no-slash-entry", tune_input(basic_tune(), b"tune.ted.prg", b"Title: a_b\n"))

    players = COLLECTION / "players"
    for program in sorted(players.rglob("*.prg")) if players.is_dir() else []:
        collection = program.relative_to(players)
        text = collection.with_suffix(".txt")
        edited = COLLECTION / "edits" / collection
        data = read(edited) if edited.is_file() else read(program)
        write("tune_fuzz", "example-" + str(collection.with_suffix("")).replace("/", "-"),
              tune_input(data, b"players/" + str(collection).encode(),
                         read(COLLECTION / "edits" / text), read(COLLECTION / "html" / "info" / text)))


# --- lookup_fuzz: key length, key, edit text NUL information text

def lookup_input(key, edit=b"", info=b""):
    return bytes((len(key),)) + key + edit + b"\0" + info


def lookup_seeds():
    write("lookup_fuzz", "edit-wins", lookup_input(b"Author", b"Author: Jane\n", b"Author: John\n"))
    write("lookup_fuzz", "empty-edit-value", lookup_input(b"Author", b"Author: \nAuthor: Late\n", b"Author: Jane\n"))
    write("lookup_fuzz", "empty-info-value", lookup_input(b"Notes", b"", b"Notes: \nNotes: later\n"))
    write("lookup_fuzz", "inside-other-value", lookup_input(b"Title", b"Comment: see Title: inner\nTitle: outer\n"))
    write("lookup_fuzz", "longer-key-ending", lookup_input(b"Notes", b"ReleaseNotes: found\n"))
    write("lookup_fuzz", "crlf", lookup_input(b"Covers", b"Covers: Popcorn\r\n"))
    write("lookup_fuzz", "no-final-line-feed", lookup_input(b"Author", b"Author: last"))
    write("lookup_fuzz", "latin2-town", lookup_input(b"Title", b"Title: \xc5\x81\xc3\xb3d\xc5\xba\n"))
    write("lookup_fuzz", "latin2-mixed", lookup_input(
        b"Tool", b"", b"Tool: \xc3\xb1\xc4\x81\xe2\x82\xacu\xf0\x9f\x8e\xb5x\xa9\xff\xc0\xaf\n"))
    write("lookup_fuzz", "cut-two-byte", lookup_input(b"Title", b"Title: ab\xc5\n"))
    write("lookup_fuzz", "cut-four-byte-at-end", lookup_input(b"Title", b"", b"Title: x\xf0\x9f"))
    write("lookup_fuzz", "long-value", lookup_input(b"Notes", b"Notes: " + b"\xc5\x81" * 40 + b"a" * 2000 + b"\n"))
    write("lookup_fuzz", "colon-without-space", lookup_input(b"Title", b"Title:x\nTitle:  two\n"))
    write("lookup_fuzz", "numbered-key", lookup_input(b"KeyPress12", b"KeyPress1: Space\nKeyPress12: C=\n"))

    for text in sorted((COLLECTION / "edits").rglob("*.txt")) if COLLECTION.is_dir() else []:
        if "missing-info" in text.parts:
            continue
        collection = text.relative_to(COLLECTION / "edits")
        info = read(COLLECTION / "html" / "info" / collection)
        name = "example-" + str(collection.with_suffix("")).replace("/", "-")
        write("lookup_fuzz", name + "-title", lookup_input(b"Title", read(text), info))
        write("lookup_fuzz", name + "-author", lookup_input(b"Author", read(text), info))


# --- page_fuzz: page 00 FF edit text 00 FF page file name

def page(title=b"Tune", link=b"demos/tune.prg", cells=b"", head=b"", tail=b""):
    return (b"<html><head><title>DRUX - " + title + b" - Orvendale</title></head>\n" + head +
            b"<!-- REQUEST_URI /drux/demos/tune -->\n<table>\n"
            b"<tr><td>Link</td><td class=\"v\"><a href=\"/x\">" + link + b"</a></td></tr>\n" + cells +
            b"</table>" + tail + b"</html>\n")


def row(label, value):
    return b"<tr><td>" + label + b"</td><td class=\"v\">" + value + b"</td></tr>\n"


def song(k):
    return b"<tr><td class=\"song\" colspan=\"2\">Song " + str(k).encode() + b"</td></tr>\n"


def page_input(page_bytes, edit=b"", name=b"tune.html"):
    return page_bytes + SEP + edit + SEP + name


def page_seeds():
    full = (row(b"Music by", b"<a href=\"/m\">Jane</a>") + row(b"Release Date", b"1989") + row(b"Player", b"Tool") +
            row(b"Cover of", b"") + row(b"Notes", b"plain <b>bold</b> after") + row(b"Channels", b"2") +
            row(b"Play Speed", b"1x") + row(b"Length", b"3:12") + row(b"Loops", b"Yes"))
    write("page_fuzz", "one-song", page_input(page(cells=full)))
    songs = full + song(2) + row(b"Cover of", b"Axel F") + row(b"Length", b"3:30") + song(3) + row(b"Loops", b"No")
    write("page_fuzz", "three-songs", page_input(page(cells=songs), b"Author: x\nChannels2: 2\nLooping2: \n"))
    write("page_fuzz", "songs-2-and-4", page_input(page(cells=song(2) + row(b"Length", b"1:00") + song(4) +
                                                        row(b"Loops", b"Yes"))))
    many = b"".join(song(k) + row(b"Length", str(k).encode() + b":00") for k in range(2, 260))
    write("page_fuzz", "many-songs", page_input(page(cells=many)))
    write("page_fuzz", "line-breaks-in-values", page_input(
        page(title=b"Two\r\nLines", cells=row(b"Music by", b"Jane\nAuthor: forged") + row(b"Notes", b"a\rb")),
        name=b"a\rb\n.html"))
    write("page_fuzz", "marker-before-title", page_input(
        b"<!-- REQUEST_URI /drux/x -->" + row(b"Link", b"early.prg") + b"<title>DRUX - T - Orvendale</title>" +
        row(b"Music by", b"late")))
    write("page_fuzz", "no-marker", page_input(b"<title>DRUX - T - Orvendale</title>" + row(b"Link", b"x.prg")))
    write("page_fuzz", "no-title-end", page_input(b"<title>DRUX - T</title><!-- REQUEST_URI /drux/x -->"))
    write("page_fuzz", "no-link", page_input(page(link=b"").replace(b"<td>Link</td>", b"<td>Lnk</td>")))
    write("page_fuzz", "empty-link", page_input(page(link=b"")))
    write("page_fuzz", "unsafe-links", page_input(page(link=b"a/../../x.prg")))
    write("page_fuzz", "absolute-link", page_input(page(link=b"/etc/x.prg")))
    write("page_fuzz", "cell-without-tag-end", page_input(page(cells=b"<td>Music by</td><td</td>")))
    write("page_fuzz", "white-space-between-cells", page_input(page(cells=b"<td>Player</td> <td>x</td>")))
    write("page_fuzz", "nul-in-page", page_input(page(cells=row(b"Notes", b"before")) + b"\0" + row(b"Player", b"after")))
    write("page_fuzz", "byte-ff-in-page", page_input(page(cells=row(b"Notes", b"\xff\xfe"))))

    html = COLLECTION / "html"
    for page_file in sorted(html.glob("*.html")) if html.is_dir() else []:
        data = read(page_file)
        edit = b""
        start = data.find(b"<td>Link</td>")
        if start >= 0:
            link = data[data.find(b">", data.find(b"<a ", start)) + 1:data.find(b"</a>", start)]
            edit = read(COLLECTION / "edits" / pathlib.Path(link.decode()).with_suffix(".txt"))
        write("page_fuzz", "example-" + page_file.stem, page_input(data, edit, page_file.name.encode()))


# --- ted_fuzz: the bytes of a TED music file

EXAMPLE_TEDS = FUZZ.parent / "tests" / "e2e" / "cases" / "example-convert" / "expected" / "DRUX-ted"


def ted_file(image=None, init=0x100D, play=0, subtunes=1, timer_source=0, timer=17734, flags=FLAG_PLAY_TIMES,
             title=b"Seed", trailer_bytes=None):
    """A TED music file as the conversion writes it, with every field open to change."""
    if image is None:
        image = basic_tune()
    image = patch_first_line(bytearray(image))
    if trailer_bytes is None:
        keys = (DEFAULT_KEY_DELAY, [NO_KEY] * (subtunes & 0xFF)) if flags & FLAG_KEY_DATA else None
        trailer_bytes = trailer([0] * max(subtunes & 0xFF, 1), keys)
    return bytes(image) + header(len(image), init, play, subtunes, timer_source, timer, flags,
                                 (title, b"Author", b"", b"")) + trailer_bytes


def ted_seeds():
    for path in sorted(EXAMPLE_TEDS.rglob("*.ted")) if EXAMPLE_TEDS.is_dir() else []:
        write("ted_fuzz", "example-" + path.stem, read(path))
    good = ted_file()
    write("ted_fuzz", "clean", good)
    write("ted_fuzz", "keys-and-speed", ted_file(
        subtunes=3, flags=3, timer_source=2, timer=8867, init=0x2000, play=0x2003,
        trailer_bytes=word(150) + word(3599) + word(0) + b"\x2c\x3c\xff\x01"))
    write("ted_fuzz", "subtunes-zero", ted_file(subtunes=0))
    write("ted_fuzz", "image-of-2-bytes", ted_file(image=b"\x01\x10"))
    write("ted_fuzz", "image-of-5-bytes", ted_file(image=b"\x01\x10abc"))
    write("ted_fuzz", "image-past-64k", ted_file(image=b"\x01\x10" + b"\x00" * 70000))
    write("ted_fuzz", "control-and-colon-in-title", ted_file(title=b"a\nb: c\x00d_e\xa3"))
    # One broken file per check.
    def damaged(offset, data):
        bad = bytearray(good)
        bad[offset:offset + len(data)] = data
        return bytes(bad)
    h = len(basic_tune())
    write("ted_fuzz", "broken-load-address", damaged(0, word(0x2000)))
    write("ted_fuzz", "broken-magic-zero", damaged(h + len(MAGIC) - 1, b"X"))
    write("ted_fuzz", "broken-data-offset", damaged(h + OFFSET_DATA_OFFSET, word(15)))
    write("ted_fuzz", "broken-data-address", damaged(h + OFFSET_DATA_ADDRESS, word(0x1000)))
    write("ted_fuzz", "broken-flags", damaged(h + OFFSET_FLAGS, b"\x81"))
    write("ted_fuzz", "broken-timer-source", damaged(h + OFFSET_TIMER_SOURCE, b"\x01"))
    write("ted_fuzz", "broken-timer-value", damaged(h + OFFSET_TIMER_VALUE, word(1234)))
    write("ted_fuzz", "broken-trailer-offset", damaged(h + OFFSET_TRAILER, word(7)))
    write("ted_fuzz", "broken-line-number", damaged(4, word(0x2222)))
    write("ted_fuzz", "broken-key-byte", ted_file(subtunes=1, flags=3, trailer_bytes=word(0) + b"\x0a\x50"))
    write("ted_fuzz", "broken-too-long", good + b"\x00")
    write("ted_fuzz", "broken-too-short", good[:-1])
    write("ted_fuzz", "broken-no-header", good[:h + 100])


# --- play_fuzz: the bytes of a TED music file, as for ted_fuzz

def play_seeds():
    # The same files: the example tunes play, the others stop or never sound.
    for path in sorted((FUZZ / "corpus" / "ted_fuzz").iterdir()):
        write("play_fuzz", path.name, read(path))


if __name__ == "__main__":
    tune_seeds()
    lookup_seeds()
    page_seeds()
    ted_seeds()
    play_seeds()
