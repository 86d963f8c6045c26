#!/usr/bin/env python3
"""Builds the tune programs of the example collection.

Every tune is a small music routine for the TED chip of the Commodore 16 and
Plus/4 with its song data: two square-wave voices, one step of both voices
every few frames, the notes taken from patterns of 32 steps that an order list
strings together. Most tunes load at 0x1001 behind a BASIC line
"SYS<address of the code>"; the others show the load addresses a collection
also meets (a tune with a loader in front at 0x0801, a tune at 0x2000 with no
BASIC line at all).

Run it from anywhere: python3 examples/make_tunes.py
It rewrites the .prg files under examples/collection/players/ and the edited
copy under examples/collection/edits/, always with the same bytes.
"""

import pathlib
import sys

COLLECTION = pathlib.Path(__file__).resolve().parent / "collection"
sys.path.insert(0, str(COLLECTION.parent.parent / "tools"))
import ted_layout
from ted_layout import BASIC_REM, BASIC_SYS, IMAGE_LOAD_ADDRESS, word

# TED sound registers.
VOICE1_FREQ_LO = 0xFF0E
VOICE2_FREQ_LO = 0xFF0F
VOICE2_FREQ_HI = 0xFF10  # bits 0-1
SOUND_CONTROL = 0xFF11  # bits 0-3 volume, bit 4 voice 1 on, bit 5 voice 2 on
VOICE1_FREQ_HI = 0xFF12  # bits 0-1; the other bits belong to the graphics
SOUND_ON = 0x38  # both voices, volume 8

IRQ_VECTOR = 0x0314
KERNAL_IRQ_RETURN = 0xCE0E  # where the system's own interrupt handler goes on

PATTERN_PTR = 0xD0  # zero-page pointer to the current pattern
ORDER_PTR = 0xD2  # zero-page pointer to the current subtune's order list

# A PAL TED sounds at 111860.78 / (1024 - register) Hz.
TED_SOUND_CLOCK = 111860.78
REST = 0x3FF  # far above hearing: the voice falls silent
STEPS_PER_PATTERN = 32
BYTES_PER_STEP = 4  # voice 1 low, voice 1 high, voice 2 low, voice 2 high
END_OF_ORDER = 0xFF


def register_for(midi_note):
    """The 10-bit frequency register value that plays a MIDI note number."""
    if midi_note is None:
        return REST
    hertz = 440.0 * 2.0 ** ((midi_note - 69) / 12.0)
    register = round(1024 - TED_SOUND_CLOCK / hertz)
    assert 0 <= register < REST, "note out of the TED's range"
    return register


# --- A small two-pass 6502 assembler: enough for a music routine ------------

OPCODES = {
    ("sei", "imp"): 0x78, ("cli", "imp"): 0x58, ("rts", "imp"): 0x60,
    ("pha", "imp"): 0x48, ("pla", "imp"): 0x68, ("asl", "imp"): 0x0A,
    ("tax", "imp"): 0xAA, ("iny", "imp"): 0xC8,
    ("lda", "imm"): 0xA9, ("lda", "abs"): 0xAD, ("lda", "absx"): 0xBD,
    ("lda", "indy"): 0xB1, ("sta", "zp"): 0x85, ("sta", "abs"): 0x8D,
    ("ldy", "imm"): 0xA0, ("ldy", "abs"): 0xAC, ("sty", "abs"): 0x8C,
    ("and", "imm"): 0x29, ("ora", "indy"): 0x11, ("cmp", "imm"): 0xC9,
    ("cpy", "imm"): 0xC0, ("inc", "abs"): 0xEE, ("dec", "abs"): 0xCE,
    ("jmp", "abs"): 0x4C, ("jsr", "abs"): 0x20,
    ("bne", "rel"): 0xD0, ("bpl", "rel"): 0x10, ("bcc", "rel"): 0x90,
}
OPERAND_SIZE = {"imp": 0, "imm": 1, "zp": 1, "indy": 1, "rel": 1, "abs": 2, "absx": 2}


class Assembler:
    """Collects code at a fixed origin. Operands may name labels; on the first
    pass unknown labels count as 0, on the second they are all known."""

    def __init__(self, origin, known_labels):
        self.origin = origin
        self.code = bytearray()
        self.labels = {}
        self.known = known_labels

    @property
    def pc(self):
        return self.origin + len(self.code)

    def label(self, name):
        self.labels[name] = self.pc

    def address(self, operand):
        if isinstance(operand, str):
            return self.known.get(operand, 0)
        return operand

    def lo(self, name):
        return self.address(name) & 0xFF

    def hi(self, name):
        return self.address(name) >> 8

    def op(self, mnemonic, mode="imp", operand=0):
        self.code.append(OPCODES[(mnemonic, mode)])
        value = self.address(operand)
        if mode == "rel":
            if isinstance(operand, str) and operand not in self.known:
                value = self.pc + 1  # first pass: any in-range offset will do
            offset = value - (self.pc + 1)
            assert -128 <= offset <= 127, "branch out of range"
            self.code.append(offset & 0xFF)
        elif OPERAND_SIZE[mode] == 1:
            self.code.append(value & 0xFF)
        elif OPERAND_SIZE[mode] == 2:
            self.code.extend(word(value))

    def data(self, payload):
        self.code.extend(payload)

    def words(self, names):
        for name in names:
            self.code.extend(word(self.address(name)))


def assemble(origin, program):
    """The code and its labels."""
    labels = {}
    for _ in range(2):
        asm = Assembler(origin, labels)
        program(asm)
        labels = asm.labels
    return bytes(asm.code), labels


# --- The music routine ------------------------------------------------------

def music_routine(asm, tune, installs_irq):
    """Init (A = subtune, counted from 0) and play, then the song data.

    With installs_irq the code starts with an entry for BASIC's SYS that hooks
    play into the system interrupt; without it the code starts with a jump to
    init and a jump to play, for a player that calls play itself."""
    subtunes = len(tune.orders)
    if installs_irq:
        asm.label("start")
        asm.op("pha")
        asm.op("sei")
        asm.op("lda", "imm", asm.lo("irq"))
        asm.op("sta", "abs", IRQ_VECTOR)
        asm.op("lda", "imm", asm.hi("irq"))
        asm.op("sta", "abs", IRQ_VECTOR + 1)
        asm.op("pla")
        asm.op("jsr", "abs", "init")
        asm.op("cli")
        asm.op("rts")
        asm.label("irq")
        asm.op("jsr", "abs", "play")
        asm.op("jmp", "abs", KERNAL_IRQ_RETURN)
    else:
        asm.label("start")
        asm.op("jmp", "abs", "init")
        asm.op("jmp", "abs", "play")

    asm.label("init")
    asm.op("cmp", "imm", subtunes)
    asm.op("bcc", "rel", "init_known")
    asm.op("lda", "imm", 0)
    asm.label("init_known")
    asm.op("asl")
    asm.op("tax")
    asm.op("lda", "absx", "order_table")
    asm.op("sta", "zp", ORDER_PTR)
    asm.op("lda", "absx", asm.address("order_table") + 1)
    asm.op("sta", "zp", ORDER_PTR + 1)
    asm.op("lda", "imm", 0)
    asm.op("sta", "abs", "order_pos")
    asm.op("sta", "abs", "step")
    asm.op("sta", "abs", "delay")
    asm.op("jsr", "abs", "next_pattern")
    asm.op("lda", "imm", SOUND_ON)
    asm.op("sta", "abs", SOUND_CONTROL)
    asm.op("rts")

    asm.label("play")
    asm.op("dec", "abs", "delay")
    asm.op("bpl", "rel", "play_done")
    asm.op("lda", "imm", tune.frames_per_step - 1)
    asm.op("sta", "abs", "delay")
    asm.op("ldy", "abs", "step")
    asm.op("lda", "indy", PATTERN_PTR)
    asm.op("sta", "abs", VOICE1_FREQ_LO)
    asm.op("iny")
    asm.op("lda", "abs", VOICE1_FREQ_HI)
    asm.op("and", "imm", 0xFC)
    asm.op("ora", "indy", PATTERN_PTR)
    asm.op("sta", "abs", VOICE1_FREQ_HI)
    asm.op("iny")
    asm.op("lda", "indy", PATTERN_PTR)
    asm.op("sta", "abs", VOICE2_FREQ_LO)
    asm.op("iny")
    asm.op("lda", "indy", PATTERN_PTR)
    asm.op("sta", "abs", VOICE2_FREQ_HI)
    asm.op("iny")
    asm.op("cpy", "imm", STEPS_PER_PATTERN * BYTES_PER_STEP)
    asm.op("bne", "rel", "keep_step")
    asm.op("inc", "abs", "order_pos")
    asm.op("jsr", "abs", "next_pattern")
    asm.op("ldy", "imm", 0)
    asm.label("keep_step")
    asm.op("sty", "abs", "step")
    asm.label("play_done")
    asm.op("rts")

    # Points PATTERN_PTR at the pattern that the order list names next; the
    # end mark starts the order list again.
    asm.label("next_pattern")
    asm.op("ldy", "abs", "order_pos")
    asm.op("lda", "indy", ORDER_PTR)
    asm.op("bpl", "rel", "fetch_pattern")
    asm.op("ldy", "imm", 0)
    asm.op("sty", "abs", "order_pos")
    asm.op("lda", "indy", ORDER_PTR)
    asm.label("fetch_pattern")
    asm.op("asl")
    asm.op("tax")
    asm.op("lda", "absx", "pattern_table")
    asm.op("sta", "zp", PATTERN_PTR)
    asm.op("lda", "absx", asm.address("pattern_table") + 1)
    asm.op("sta", "zp", PATTERN_PTR + 1)
    asm.op("rts")

    for name in ("order_pos", "step", "delay"):
        asm.label(name)
        asm.data(b"\x00")

    asm.label("order_table")
    asm.words(["order_%d" % i for i in range(subtunes)])
    asm.label("pattern_table")
    asm.words(["pattern_%d" % i for i in range(len(tune.patterns))])
    for i, order in enumerate(tune.orders):
        asm.label("order_%d" % i)
        asm.data(bytes(order) + bytes((END_OF_ORDER,)))
    for i, pattern in enumerate(tune.patterns):
        asm.label("pattern_%d" % i)
        asm.data(pattern)


# --- Song data ----------------------------------------------------------------

MAJOR = (0, 2, 4, 5, 7, 9, 11)
MINOR = (0, 2, 3, 5, 7, 8, 10)


class Noise:
    """A small linear congruential generator, so that every run of this
    script, on any Python, writes the same melodies."""

    def __init__(self, seed):
        self.state = seed

    def next(self, below):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 16) % below


def scale_note(root, scale, degree):
    """MIDI note of a scale degree; degrees past 6 climb into higher octaves."""
    octave, step = divmod(degree, len(scale))
    return root + 12 * octave + scale[step]


def compose_pattern(root, scale, chord_degree, noise):
    """One pattern: a bass on the chord's root and fifth, and a melody that
    leans on chord tones on the strong steps and moves by scale steps between."""
    steps = bytearray()
    melody_degree = chord_degree
    for step in range(STEPS_PER_PATTERN):
        if step % 2:
            bass = None
        elif step % 8 == 4:
            bass = scale_note(root - 12, scale, chord_degree + 4)
        else:
            bass = scale_note(root - 12, scale, chord_degree)
        if step % 4 == 0:
            melody_degree = chord_degree + (0, 2, 4, 7)[noise.next(4)]
        elif noise.next(3):
            melody_degree += (-1, 1, -2, 2, 0)[noise.next(5)]
        melody = None if noise.next(9) == 0 else scale_note(root, scale, melody_degree)
        voice1, voice2 = register_for(melody), register_for(bass)
        steps += bytes((voice1 & 0xFF, voice1 >> 8, voice2 & 0xFF, voice2 >> 8))
    return bytes(steps)


class Tune:
    def __init__(self, seed, root, scale, progression, orders, frames_per_step):
        noise = Noise(seed)
        self.patterns = [compose_pattern(root, scale, degree, noise) for degree in progression]
        self.orders = orders
        self.frames_per_step = frames_per_step


# --- Program layouts ---------------------------------------------------------

def basic_line(origin, line_number, tail=b""):
    """A one-line BASIC program 'line_number SYS<code address><tail>' and the
    end of the BASIC text; the code follows right after it."""
    # The code's address has four digits, whatever they are.
    code_start = origin + len(ted_layout.basic_line(origin, line_number, bytes((BASIC_SYS,)) + b"0000" + tail))
    digits = str(code_start).encode("ascii")
    assert len(digits) == 4
    return ted_layout.basic_line(origin, line_number, bytes((BASIC_SYS,)) + digits + tail), code_start


def program_at_1001(tune, line_number, tail=b""):
    stub, code_start = basic_line(IMAGE_LOAD_ADDRESS, line_number, tail)
    code, labels = assemble(code_start, lambda asm: music_routine(asm, tune, installs_irq=True))
    return word(IMAGE_LOAD_ADDRESS) + stub + code, labels


def program_with_loader_at_0801(tune):
    """Saved from 0x0801 on: a small start-up line and jump at 0x0801, free
    memory up to 0x1000, and the tune with its own BASIC line at 0x1001."""
    stub, code_start = basic_line(0x0801, 10)
    jump, _ = assemble(code_start, lambda asm: asm.op("jmp", "abs", 0x100D))
    low = stub + jump
    low += bytes(0x1001 - 0x0801 - len(low))
    tune_at_1001, labels = program_at_1001(tune, 20)
    return word(0x0801) + low + tune_at_1001[2:], labels


def program_at(origin, tune):
    """No BASIC line: init at the origin, play three bytes further on."""
    code, labels = assemble(origin, lambda asm: music_routine(asm, tune, installs_irq=False))
    return word(origin) + code, labels


# --- The collection ------------------------------------------------------------

def build():
    tunes = {}

    polar_night = Tune(seed=1989, root=62, scale=MINOR,
                       progression=[0, 5, 3, 4, 0, 5, 6, 4],
                       orders=[[0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 6, 7]], frames_per_step=6)
    tunes["musicians/Jan_Kowalski/Polar_Night.prg"] = program_at_1001(polar_night, 1989)

    first_steps = Tune(seed=1986, root=60, scale=MAJOR, progression=[0, 3, 4, 0],
                       orders=[[0, 1, 2, 3, 0, 1, 2, 3]], frames_per_step=8)
    tunes["musicians/Jan_Kowalski/early/First_Steps.prg"] = program_at_1001(first_steps, 10)

    moravian_dance = Tune(seed=1990, root=67, scale=MAJOR,
                          progression=[0, 3, 4, 0, 5, 3, 4, 0, 0, 4, 0, 4, 3, 0, 4, 0],
                          orders=[[0, 1, 2, 3, 4, 5, 6, 7], [8, 9, 10, 11, 8, 9],
                                  [12, 13, 14, 15, 12, 13, 14, 15]], frames_per_step=5)
    tunes["musicians/Jiri_Rezac/Moravian_Dance.prg"] = program_at_1001(moravian_dance, 1990)

    skala = Tune(seed=1991, root=57, scale=MINOR, progression=[0, 3, 6, 2, 5, 0],
                 orders=[[0, 1, 2, 3, 4, 5, 0, 1]], frames_per_step=7)
    tunes["musicians/Jiri_Rezac/Skala.prg"] = program_with_loader_at_0801(skala)

    night_train = Tune(seed=1992, root=64, scale=MINOR,
                       progression=[0, 0, 5, 6, 0, 0, 3, 4, 5, 6],
                       orders=[[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3]], frames_per_step=4)
    tunes["musicians/Zdenek_Ryba/Night_Train.prg"] = program_at(0x2000, night_train)

    hejnal_remix = Tune(seed=1994, root=65, scale=MAJOR,
                        progression=[0, 4, 0, 3, 4, 0, 0],
                        orders=[[0, 1, 2, 3, 4, 5], [0, 5], [6]], frames_per_step=6)
    tunes["musicians/Pawel_Wrobel/Hejnal_Remix.prg"] = program_at_1001(hejnal_remix, 1994)

    party_intro = Tune(seed=1993, root=69, scale=MINOR,
                       progression=[0, 5, 0, 5, 3, 4, 0, 6, 5, 4],
                       orders=[[0, 1], [2, 3, 4, 5, 6, 7, 8, 9]], frames_per_step=3)
    tunes["demos/Party_Intro.prg"] = program_at_1001(party_intro, 10,
                                                     bytes((ord(":"), BASIC_REM)) + b" SILESIA")

    sound_check = Tune(seed=1986 * 3, root=60, scale=MAJOR, progression=[0, 4],
                       orders=[[0, 1]], frames_per_step=10)
    tunes["demos/Sound_Check.prg"] = program_at_1001(sound_check, 0)

    menu_jingle = Tune(seed=1988, root=72, scale=MAJOR, progression=[0, 4, 0],
                       orders=[[0, 1, 2]], frames_per_step=4)
    tunes["Menu_Jingle.prg"] = program_at_1001(menu_jingle, 64000)
    return tunes


def edited_polar_night(original, labels):
    """The keeper's corrected copy of Polar Night: two notes of voice 1 in
    pattern 3 that the released program plays a semitone flat, put right."""
    fixed = bytearray(original)
    pattern_start = labels["pattern_3"] - 0x1001 + 2  # file offset of the pattern
    for step in (5, 13):
        at = pattern_start + step * BYTES_PER_STEP
        register = fixed[at] | fixed[at + 1] << 8
        assert register != REST
        # A semitone up divides the distance from 1024 by the twelfth root of 2.
        sharper = round(1024 - (1024 - register) / 2.0 ** (1 / 12))
        fixed[at], fixed[at + 1] = sharper & 0xFF, sharper >> 8
    return bytes(fixed)


def main():
    tunes = build()
    for path, (program, _) in tunes.items():
        target = COLLECTION / "players" / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(program)
    polar_night = "musicians/Jan_Kowalski/Polar_Night.prg"
    edited = COLLECTION / "edits" / polar_night
    edited.parent.mkdir(parents=True, exist_ok=True)
    edited.write_bytes(edited_polar_night(*tunes[polar_night]))


if __name__ == "__main__":
    main()
