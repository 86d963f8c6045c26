#!/usr/bin/env python3
"""Builds a synthetic collection of N tunes for measuring DRUXted at scale.

    python3 bench/make_collection.py N DEST [--seed S]

DEST (created; it must not exist yet, or be empty) receives a working
directory as a keeper has it:

    players/musicians/<Composer_Name>/[<sub>/]<Title>.prg
    players/demos/<Title>.prg
    html/<name>.html                 a saved page for most tunes
    html/info/<path>.txt             the information text of every tune with a page
    edits/<path>.txt                 edit texts for some tunes
    edits/<path>.prg                 an edited copy for a few

<path> is the tune's path below players/ with ".txt" (or ".prg") for its
extension. The information texts are written line for line as a harvest of
the pages writes them, so a harvest run over the collection rewrites them with
the same bytes.

The same N and seed always give the same bytes. Only the standard library is
used. A summary (file counts and bytes) goes to standard output.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools"))
from ted_layout import BASIC_SYS, IMAGE_LOAD_ADDRESS, basic_line, word

# ---------------------------------------------------------------- vocabulary

FIRST_NAMES = [
    "Jan", "Jiri", "Pavel", "Tomas", "Petr", "Marek", "Zdenek", "Lukas", "Ondrej", "Karel",
    "Pawel", "Krzysztof", "Tomasz", "Piotr", "Michal", "Grzegorz", "Andrzej", "Wojciech",
    "Istvan", "Laszlo", "Gabor", "Zoltan", "Attila", "Peter", "Martin", "Stefan", "Jozef",
    "Milan", "Dusan", "Roman", "Hans", "Jurgen", "Klaus", "Anna", "Eva", "Katarina", "Agnieszka",
    "Zsofia", "Marta", "Lenka", "Ivana", "Oliver", "Thomas", "Mike", "Robert", "Erik", "Bjorn",
]
LAST_NAMES = [
    "Kowalski", "Novak", "Rezac", "Ryba", "Wrobel", "Dvorak", "Svoboda", "Cerny", "Prochazka",
    "Kucera", "Horvath", "Nagy", "Kovacs", "Szabo", "Toth", "Varga", "Nowak", "Wisniewski",
    "Kaminski", "Lewandowski", "Zielinski", "Szymanski", "Wozniak", "Kral", "Benes", "Fiala",
    "Sedlacek", "Dolezal", "Zeman", "Kolar", "Navratil", "Cermak", "Urban", "Blaha", "Kriz",
    "Muller", "Schmidt", "Weber", "Hoffmann", "Berg", "Lind", "Holm", "Varadi", "Balogh",
]
# How a few of those names are really written (the folders keep plain ASCII).
ACCENTED = {
    "Jiri": "Jiří", "Rezac": "Řezáč", "Zdenek": "Zdeněk", "Wrobel": "Wróbel", "Dvorak": "Dvořák",
    "Cerny": "Černý", "Prochazka": "Procházka", "Kucera": "Kučera", "Horvath": "Horváth",
    "Kovacs": "Kovács", "Wisniewski": "Wiśniewski", "Kaminski": "Kamiński", "Wozniak": "Woźniak",
    "Kral": "Král", "Benes": "Beneš", "Sedlacek": "Sedláček", "Dolezal": "Doležal",
    "Kolar": "Kolář", "Navratil": "Navrátil", "Cermak": "Čermák", "Kriz": "Kříž",
    "Muller": "Müller", "Lukas": "Lukáš", "Tomas": "Tomáš", "Pawel": "Paweł", "Michal": "Michał",
    "Istvan": "István", "Laszlo": "László", "Gabor": "Gábor", "Jozef": "Jozef", "Dusan": "Dušan",
    "Jurgen": "Jürgen", "Katarina": "Katarína", "Zsofia": "Zsófia", "Bjorn": "Björn",
    "Varadi": "Váradi",
}
HANDLES = [
    "Spectre", "Nightfall", "Quasar", "Byteman", "Zenith", "Vortex", "Echo", "Pulse", "Raster",
    "Chopper", "Glitch", "Nova", "Flux", "Kryptos", "Static", "Orbit", "Hexer", "Lazer",
]
SUB_FOLDERS = ["early", "unreleased", "collaborations", "conversions", "1988", "1990", "1993", "games"]
WORDS = [
    "night", "train", "polar", "dance", "river", "winter", "summer", "dream", "shadow", "city",
    "lights", "party", "intro", "menu", "jingle", "forest", "storm", "echo", "mirror", "voyage",
    "space", "odyssey", "funk", "blues", "march", "waltz", "theme", "loader", "crack", "demo",
    "rainbow", "sunrise", "midnight", "express", "galaxy", "hymn", "song", "melody", "rhythm",
    "castle", "dragon", "knight", "mountain", "valley", "ocean", "island", "harbour", "station",
    "electric", "crystal", "silver", "golden", "broken", "lonely", "happy", "crazy", "little",
    "big", "last", "first", "final", "secret", "lost", "hidden", "wild", "cold", "hot", "blue",
]
COVER_SOURCES = [
    "Axel F", "Popcorn", "Oxygene IV", "Moravian folk dances", "Vínečku bílý", "Hulán",
    "Für Elise", "Toccata and Fugue", "Eye of the Tiger", "Take On Me", "Sweet Dreams",
    "Enola Gay", "Blue Monday", "The Model", "Tetris theme", "Korobeiniki", "Hejnał mariacki",
    "Kalinka", "Ode to Joy", "Radetzky March", "Czardas", "Hungarian Dance No. 5",
]
PLAYERS = [
    "Own player", "Rezac Player 1.2", "TED Composer 2", "Plus/4 Music Editor", "Custom routine",
    "Hand-coded in assembler", "Musicbox 1.0", "Tracker 4", "SoundMaster", "Own player v3",
]
NOTE_SENTENCES = [
    "Written for a demo that was never finished.",
    "His first tune, typed in on a borrowed Plus/4.",
    "Uses the noise channel for the drums.",
    "Plays while the greetings scroll by.",
    "Released on the cover disk of a diskmag.",
    "The second voice is detuned for a chorus effect.",
    "Composed in one night before the party deadline.",
    "Won the music competition at a small party.",
    "Taken from the game's title screen.",
    "A conversion of the author's own tune from another machine.",
    "The tempo changes half-way through.",
    "Needs a PAL machine to play at the right speed.",
    "Three dances from the south of Moravia, one per song.",
    "The loader music of a cracked game.",
]
COMMENT_WORDS = (
    "great tune love this one the bass line is amazing still listening to it today "
    "remember hearing this at the party back then brilliant use of the noise channel "
    "the second song is my favourite such a catchy melody thanks for uploading "
    "sounds even better on real hardware classic TED sound wonderful arrangement"
).split()
USERS = ["tedfan", "plus4er", "c16boy", "oldschool", "retro_rita", "bytequeen", "demoscener", "lurker"]


def title_case(words):
    return " ".join(w.capitalize() for w in words)


# ---------------------------------------------------------------- the tune programs

def basic_sys_line(load, target, rng):
    """A one-line BASIC program at `load`: <line number> SYS<target>."""
    style = rng.random()
    sys_token = bytes((BASIC_SYS,))
    if style < 0.92:
        text = sys_token + str(target).encode()                # SYS4109
    elif style < 0.97:
        text = sys_token + b"(" + str(target).encode() + b")"  # SYS(4109)
    else:
        text = sys_token + b" " + str(target).encode()         # SYS 4109
    line_number = rng.choice([0, 10, 1, 2024, 1990, 64738 & 0x7FFF])
    return basic_line(load, line_number, text)


def make_program(rng):
    """A tune program: load address, then BASIC line and code, 1 to 20 KiB."""
    kind = rng.random()
    if kind < 0.80:
        load = IMAGE_LOAD_ADDRESS
        size = int(1024 * 20 ** rng.random())  # 1 KiB to 20 KiB, most of them small
        code_start = rng.choice([0x100D] * 6 + [0x1010, 0x1100, 0x1200])
        line = basic_sys_line(load, code_start, rng)
        pad = max(0, code_start - load - len(line))
        head = line + bytes(pad)
    elif kind < 0.92:
        # A loader in front at 0x0801; the tune itself lies from 0x1001 on.
        load = 0x0801
        size = int(3072 * (20 / 3) ** rng.random())  # 3 KiB to 20 KiB
        head = basic_sys_line(load, 0x080D, rng)
    else:
        # Loads higher, without a BASIC line.
        load = rng.choice([0x1201, 0x1801, 0x2000, 0x3000, 0x4000, 0x6000])
        size = int(1024 * 20 ** rng.random())
        head = b"\x78\xa9\x00\x8d\x11\xff"  # sei / lda #0 / sta $ff11
    body_length = max(0, size - 2 - len(head))
    return word(load) + head + rng.randbytes(body_length), load


# ---------------------------------------------------------------- the saved pages

def cell(label, value, rng, link=None):
    attr = rng.choice(["", ' class="v"', ' class="v"', ' class="v"'])
    if link is not None:
        value = '<a href="%s">%s</a>' % (link, value)
    return "<tr><td>%s</td><td%s>%s</td></tr>\n" % (label, attr, value)


def make_fillers(rng):
    """Pieces of ordinary site markup that pages carry around their tables."""
    head_pieces = []
    for i in range(40):
        head_pieces.append('<link rel="stylesheet" href="/css/orvendale-%02d.css?v=%d">\n' % (i, rng.randrange(10**6)))
        head_pieces.append('<meta name="keywords" content="%s">\n' % ", ".join(rng.choice(WORDS) for _ in range(12)))
        head_pieces.append(
            "<script>\nwindow.orv = window.orv || {};\norv.cfg%d = {section: 'drux', page: %d, "
            "lazy: true, menu: ['news', 'drux', 'forum', 'gallery']};\n</script>\n" % (i, rng.randrange(10**5)))
    nav_pieces = []
    for i in range(60):
        items = "".join('    <li><a href="/drux/musicians/%s_%s/">%s %s</a></li>\n'
                        % ((f, l) * 2) for f, l in ((rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)) for _ in range(8)))
        nav_pieces.append('<div class="sidebox">\n  <h3>Musicians %d</h3>\n  <ul>\n%s  </ul>\n</div>\n' % (i, items))
    tail_pieces = []
    for i in range(120):
        text = " ".join(rng.choice(COMMENT_WORDS) for _ in range(rng.randrange(15, 70)))
        tail_pieces.append(
            '<div class="comment" id="c%d">\n  <p class="who"><a href="/users/%s/">%s</a> '
            '<span class="when">%d-%02d-%02d</span></p>\n  <p>%s.</p>\n</div>\n'
            % (rng.randrange(10**6), rng.choice(USERS), rng.choice(USERS), rng.randrange(2003, 2025),
               rng.randrange(1, 13), rng.randrange(1, 29), text.capitalize()))
        rows = "".join('<tr><td><a href="/drux/demos/%s/">%s</a></td><td>%d</td></tr>\n'
                       % (w, w.capitalize(), rng.randrange(1, 500)) for w in rng.sample(WORDS, 6))
        tail_pieces.append('<table class="related">\n<tr><th>Related</th><th>Downloads</th></tr>\n%s</table>\n' % rows)
    return head_pieces, nav_pieces, tail_pieces


def pad_to(parts, pieces, amount, rng):
    while amount > 0:
        piece = rng.choice(pieces)
        parts.append(piece)
        amount -= len(piece)


def make_page(tune, fillers, rng):
    """The saved page of a tune and the information text a harvest makes of it."""
    head_pieces, nav_pieces, tail_pieces = fillers
    info = ["InfoSource: %s\n" % tune["page"], "Title: %s\n" % tune["title"]]

    top = ['<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n',
           "<title>DRUX - %s - Orvendale</title>\n" % tune["title"],
           '<meta name="viewport" content="width=device-width, initial-scale=1">\n']
    target = int(10240 * 4 ** rng.random())  # 10 KiB to 40 KiB, most of them small
    before = int(target * rng.uniform(0.25, 0.45))
    pad_to(top, head_pieces, before // 2, rng)
    top.append('</head>\n<body>\n<div id="header">\n  <a href="/"><img src="/img/orvendale-logo.png" alt="Orvendale"></a>\n'
               '  <ul id="menu">\n    <li><a href="/news/">News</a></li>\n    <li><a href="/drux/">DRUX</a></li>\n'
               '    <li><a href="/forum/">Forum</a></li>\n  </ul>\n</div>\n<div id="sidebar">\n')
    pad_to(top, nav_pieces, before - before // 2, rng)
    top.append("</div>\n")

    uri = tune["path"][: -len(".prg")]
    body = ["<!-- REQUEST_URI /drux/%s -->\n" % uri, '<div id="content">\n',
            '<p class="crumbs"><a href="/drux/">DRUX</a> &raquo; %s</p>\n' % tune["title"],
            "<h1>%s</h1>\n" % tune["title"], '<table class="tuneinfo">\n',
            cell("Link", tune["path"], rng, "/drux/download/" + tune["path"])]
    for label, key in (("Music by", "Author"), ("Release Date", "Date"), ("Player", "Tool")):
        value = tune["page_fields"].get(key)
        if value is not None:
            link = "/drux/" + tune["folder"] + "/" if key == "Author" and rng.random() < 0.5 else None
            body.append(cell(label, value, rng, link))
            info.append("%s: %s\n" % (key, value))
    body.append("</table>\n")

    labels = (("Cover of", "Covers"), ("Notes", "Notes"), ("Channels", "Channels"),
              ("Speed", "FrameSpeed"), ("Length", "PlayTime"), ("Loops", "Looping"))
    for k, song in enumerate(tune["songs"], start=1):
        body.append('<table class="songinfo">\n')
        if len(tune["songs"]) > 1:
            body.append('<tr><td class="song" colspan="2">Song %d</td></tr>\n' % k)
        for label, key in labels:
            value = song.get(key)
            if value is None:
                continue
            body.append(cell(label, value, rng))
            if key == "Notes" and k > 1:
                continue  # only the first song's notes are harvested
            info.append("%s%s: %s\n" % (key, "" if k == 1 else k, value))
        body.append("</table>\n")
    if len(tune["songs"]) > 1:
        info.append("SubTunes: %d\n" % len(tune["songs"]))
    info.append("\n")

    body.append("</div>\n")
    used = sum(map(len, top)) + sum(map(len, body))
    pad_to(body, tail_pieces, target - used - 200, rng)
    body.append('<div id="footer">Orvendale &copy; 2003-2024 &middot; <a href="/contact/">Contact</a></div>\n</body>\n</html>\n')
    return "".join(top + body), "".join(info)


# ---------------------------------------------------------------- the collection's tunes

def make_composers(n_tunes, rng):
    count = max(4, n_tunes // 12)
    composers, taken = [], set()
    while len(composers) < count:
        if rng.random() < 0.2:
            first, last = rng.choice(HANDLES), ""
            folder = first if first not in taken else "%s_%d" % (first, len(composers))
            shown = folder.replace("_", " ")
        else:
            first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
            folder = "%s_%s" % (first, last)
            if folder in taken:
                folder = "%s_%s_%d" % (first, last, len(composers))
            shown = "%s %s" % (first, last)
        taken.add(folder)
        real = " ".join(ACCENTED.get(w, w) for w in shown.split())
        composers.append({"folder": folder, "shown": shown, "real": real,
                          "subs": rng.sample(SUB_FOLDERS, rng.randrange(0, 3))})
    # A few composers wrote most of the tunes.
    weights = [1.0 / (i + 1) ** 0.9 for i in range(count)]
    return composers, weights


def make_songs(rng):
    r = rng.random()
    count = 1 if r < 0.6 else rng.randrange(2, 6) if r < 0.9 else rng.randrange(6, 21)
    songs = []
    for k in range(count):
        song = {}
        if rng.random() < 0.35:
            song["Covers"] = rng.choice(COVER_SOURCES)
        if rng.random() < (0.55 if k == 0 else 0.15):
            song["Notes"] = " ".join(rng.sample(NOTE_SENTENCES, rng.randrange(1, 4)))
        if rng.random() < 0.9:
            song["Channels"] = rng.choice(["2", "2", "2", "1", "2 + noise"])
        if rng.random() < 0.9:
            song["FrameSpeed"] = rng.choice(["1x"] * 8 + ["2x", "2x", "4x"])
        if rng.random() < 0.75:
            song["PlayTime"] = ("Unlimited" if rng.random() < 0.1
                                else "%d:%02d" % (rng.randrange(0, 8), rng.randrange(60)))
        if rng.random() < 0.6:
            song["Looping"] = rng.choice(["Yes", "No"])
        songs.append(song)
    return songs


def make_edit_text(tune, rng):
    lines = []
    if rng.random() < 0.5:
        lines.append("Author: %s\n" % tune["real_author"])
    if rng.random() < 0.3:
        lines.append("Date: %d\n" % rng.randrange(1985, 1996))
    for k in range(1, len(tune["songs"]) + 1):
        if rng.random() < 0.4:
            lines.append("Title%d: %s\n" % (k, title_case(rng.sample(WORDS, 2))))
        if k > 1 and rng.random() < 0.2:
            lines.append("Notes%d: %s\n" % (k, rng.choice(NOTE_SENTENCES)))
    if tune["load"] > 0x1001 or rng.random() < 0.05:
        lines.append("InitAddress: %X\n" % tune["load"])
        lines.append("PlayAddress: 0x%X\n" % (tune["load"] + 3))
        lines.append("FrameSpeed: %s\n" % rng.choice(["1x", "2x"]))
    if rng.random() < 0.1:
        lines.append("KeyDelay: 20\n")
        for k in range(1, min(len(tune["songs"]), 4) + 1):
            lines.append("KeyPress%d: %s\n" % (k, rng.choice(["Space", "Return", "F1", "1", "2"])))
    if rng.random() < 0.3:
        lines.append("Tool: \n")  # a completed missing-field list, still without an answer
    if not lines:
        lines.append("Looping: Yes\n")
    return "".join(lines)


def make_tunes(n, rng):
    composers, weights = make_composers(n, rng)
    names_in = {}  # folder -> set of file names
    page_names = set()
    tunes = []
    for _ in range(n):
        words = rng.sample(WORDS, rng.choice([1, 2, 2, 2, 3, 3, 4]))
        title = title_case(words)
        if rng.random() < 0.09:
            folder, author_real, author_shown = "demos", None, None
        else:
            c = rng.choices(composers, weights)[0]
            folder = "musicians/" + c["folder"]
            if c["subs"] and rng.random() < 0.3:
                folder += "/" + rng.choice(c["subs"])
            author_real, author_shown = c["real"], c["shown"]
        file_name = title.replace(" ", "_")
        taken = names_in.setdefault(folder, set())
        if file_name in taken:
            suffix = 2
            while "%s_%d" % (file_name, suffix) in taken:
                suffix += 1
            file_name = "%s_%d" % (file_name, suffix)
            title = file_name.replace("_", " ")
        taken.add(file_name)
        page = file_name.lower()
        if page in page_names:
            suffix = 2
            while "%s_%d" % (page, suffix) in page_names:
                suffix += 1
            page = "%s_%d" % (page, suffix)
        page_names.add(page)

        program, load = make_program(rng)
        page_fields = {}
        if author_shown is not None or rng.random() < 0.5:
            page_fields["Author"] = author_shown or rng.choice(HANDLES)
        if rng.random() < 0.7:
            page_fields["Date"] = rng.choice(["%d" % rng.randrange(1985, 1996),
                                              "%d-%02d" % (rng.randrange(1985, 1996), rng.randrange(1, 13)),
                                              "Spring %d" % rng.randrange(1985, 1996)])
        if rng.random() < 0.8:
            page_fields["Tool"] = rng.choice(PLAYERS)
        tunes.append({
            "title": title, "folder": folder, "path": "%s/%s.prg" % (folder, file_name),
            "page": page + ".html", "program": program, "load": load, "page_fields": page_fields,
            "songs": make_songs(rng), "real_author": author_real or title,
            "has_page": rng.random() < 0.95, "has_edit": rng.random() < 0.15,
            "has_edited_copy": rng.random() < 0.01,
        })
    return tunes


# ---------------------------------------------------------------- writing

def write(path, data, made_dirs, stats, kind):
    directory = os.path.dirname(path)
    if directory not in made_dirs:
        os.makedirs(directory, exist_ok=True)
        made_dirs.add(directory)
    with open(path, "wb") as f:
        f.write(data)
    count, size = stats.get(kind, (0, 0))
    stats[kind] = (count + 1, size + len(data))


def main():
    parser = argparse.ArgumentParser(description="Builds a synthetic DRUXted collection.")
    parser.add_argument("n", type=int, help="number of tunes")
    parser.add_argument("dest", help="folder to create the collection in")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    args = parser.parse_args()
    if args.n < 1:
        parser.error("N must be at least 1")
    if os.path.exists(args.dest) and os.listdir(args.dest):
        parser.error("%s exists and is not empty" % args.dest)

    rng = random.Random(args.seed)
    fillers = make_fillers(rng)
    tunes = make_tunes(args.n, rng)
    made_dirs, stats = set(), {}
    join = os.path.join
    for tune in tunes:
        stem = tune["path"][: -len(".prg")]
        write(join(args.dest, "players", tune["path"]), tune["program"], made_dirs, stats, "tune programs")
        if tune["has_page"]:
            page, info = make_page(tune, fillers, rng)
            write(join(args.dest, "html", tune["page"]), page.encode(), made_dirs, stats, "saved pages")
            write(join(args.dest, "html", "info", stem + ".txt"), info.encode(), made_dirs, stats, "information texts")
        if tune["has_edit"]:
            write(join(args.dest, "edits", stem + ".txt"), make_edit_text(tune, rng).encode(), made_dirs, stats,
                  "edit texts")
        if tune["has_edited_copy"]:
            program = bytearray(tune["program"])
            program[-1] ^= 0xFF
            write(join(args.dest, "edits", tune["path"]), bytes(program), made_dirs, stats, "edited copies")
    # Folders also hold the odd file that is no tune.
    for i, directory in enumerate(sorted(d for d in made_dirs if "/players/musicians/" in d)):
        if i % 25 == 0:
            write(join(directory, "readme.txt"), b"Tunes of this folder, as sent in.\n", made_dirs, stats, "other files")
    os.makedirs(join(args.dest, "edits"), exist_ok=True)

    print("collection of %d tunes in %s (seed %d)" % (args.n, args.dest, args.seed))
    for kind, (count, size) in stats.items():
        print("  %-18s %7d files %10.1f MiB" % (kind, count, size / 1048576))
    return 0


if __name__ == "__main__":
    sys.exit(main())
