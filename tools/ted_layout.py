"""The layout of tune programs and TED music files, for the scripts that write
them: the fuzz seeds (fuzz/make_corpus.py), the expected files of the
example-convert case (tests/e2e/tools/example_convert_expected.py), the
benchmark collection (bench/make_collection.py) and the example tunes
(examples/make_tunes.py).

The names follow src/ted/ted_format.h, which owns the format; this module
only lays the same bytes out. Import it after putting this folder on the
path:

    sys.path.insert(0, str(REPO / "tools"))
    import ted_layout
"""

# A tune program: a load address, low byte first, then its data.
IMAGE_LOAD_ADDRESS = 0x1001
# Where the tune's data begins after the first BASIC line's link, number and
# a short SYS line, and its offset in the file (the load address counted in).
DATA_ADDRESS = 0x100D
DATA_OFFSET = DATA_ADDRESS - IMAGE_LOAD_ADDRESS + 2  # 14
# The file offset of the first BASIC line's number (address 0x1003), which a
# TED music file holds as the header's offset plus 0x1001.
FIRST_LINE_NUMBER_OFFSET = 4
BASIC_SYS = 0x9E
BASIC_REM = 0x8F

HEADER_SIZE = 257
MAGIC = b"TEDMUSIC\x00"
FIELD_WIDTH = 32
# Header field offsets, from the header's first byte.
OFFSET_DATA_OFFSET = 9
OFFSET_DATA_ADDRESS = 11
OFFSET_INIT_ADDRESS = 13
OFFSET_PLAY_ADDRESS = 15
OFFSET_SUBTUNES = 17
OFFSET_TIMER_SOURCE = 18
OFFSET_TIMER_VALUE = 19
OFFSET_FLAGS = 22
OFFSET_TRAILER = 23
FIELD_OFFSETS = (48, 80, 112, 144)  # title, author, date, tool

FLAG_PLAY_TIMES = 1
FLAG_KEY_DATA = 2
TIMER_SOURCE_DEFAULT = 0
TIMER_SOURCE_FRAME_MULTIPLE = 2
DEFAULT_TIMER = 17734
DEFAULT_KEY_DELAY = 10
UNLIMITED = 59 * 60 + 59
NO_KEY = 0xFF


def word(value):
    """An unsigned 16-bit word, low byte first (a value that does not fit
    keeps its low 16 bits)."""
    return bytes((value & 0xFF, value >> 8 & 0xFF))


def basic_line(load, line_number, text):
    """A BASIC program of one line that loads at `load`: the link to the end
    of the program, the line number, `text` (its tokens, such as
    bytes((BASIC_SYS,)) + b"4109"), the line's end and the program's end
    (a zero link). The code that follows it starts at load + len(result)."""
    body = word(line_number) + text + b"\x00"
    return word(load + 2 + len(body)) + body + word(0)


def rebase(program):
    """The image of a tune program: its data moved to load at 0x1001, cut
    below it or with zero bytes in front of it."""
    load = program[0] | program[1] << 8
    data = program[2:]
    if load <= IMAGE_LOAD_ADDRESS:
        return bytearray(word(IMAGE_LOAD_ADDRESS) + data[IMAGE_LOAD_ADDRESS - load:])
    return bytearray(word(IMAGE_LOAD_ADDRESS) + bytes(load - IMAGE_LOAD_ADDRESS) + data)


def patch_first_line(image):
    """Sets the first BASIC line's number of an image to the header's offset
    plus 0x1001, as far as the image holds it."""
    number = word(len(image) + IMAGE_LOAD_ADDRESS)
    for k in range(2):
        if len(image) > FIRST_LINE_NUMBER_OFFSET + k:
            image[FIRST_LINE_NUMBER_OFFSET + k] = number[k]
    return image


def header(image_length, init, play=0, subtunes=1, timer_source=TIMER_SOURCE_DEFAULT, timer=DEFAULT_TIMER,
           flags=FLAG_PLAY_TIMES, fields=(b"", b"", b"", b"")):
    """The 257-byte header of a file whose image has `image_length` bytes.
    `fields` are title, author, date and tool as bytes, cut at 32 and padded
    with spaces."""
    h = bytearray(HEADER_SIZE)
    h[0:len(MAGIC)] = MAGIC
    h[OFFSET_DATA_OFFSET:OFFSET_DATA_OFFSET + 2] = word(DATA_OFFSET)
    h[OFFSET_DATA_ADDRESS:OFFSET_DATA_ADDRESS + 2] = word(DATA_ADDRESS)
    h[OFFSET_INIT_ADDRESS:OFFSET_INIT_ADDRESS + 2] = word(init)
    h[OFFSET_PLAY_ADDRESS:OFFSET_PLAY_ADDRESS + 2] = word(play)
    h[OFFSET_SUBTUNES] = subtunes & 0xFF
    h[OFFSET_TIMER_SOURCE] = timer_source
    h[OFFSET_TIMER_VALUE:OFFSET_TIMER_VALUE + 2] = word(timer)
    h[OFFSET_FLAGS] = flags
    h[OFFSET_TRAILER:OFFSET_TRAILER + 2] = word(image_length + HEADER_SIZE)
    for at, text in zip(FIELD_OFFSETS, fields):
        h[at:at + FIELD_WIDTH] = text[:FIELD_WIDTH].ljust(FIELD_WIDTH, b" ")
    return bytes(h)


def trailer(play_times, keys=None):
    """The trailer: a play time word per subtune (in seconds), then with
    `keys`, (key delay, [key index per subtune]), the key data."""
    out = b"".join(word(seconds) for seconds in play_times)
    if keys is not None:
        delay, presses = keys
        out += bytes([delay] + list(presses))
    return out
