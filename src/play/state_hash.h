// A 64-bit hash of the whole machine state that decides what a tune does
// next, for the length search: two snapshots whose states hash equal start
// the same future.
//
// It covers the RAM (the stack page only above the stack pointer: below it
// lie only what earlier calls left behind; the KERNAL's clock at $A3-$A5 left
// out, as it only counts frames), the CPU's registers, the banking, the
// TED's registers as written, the keyboard, a key press still to come, and
// of the timers and the raster only those the tune has touched (written,
// read, or enabled the interrupt of), with their flags: an untouched timer
// runs freely and would keep any two states apart. For snapshots taken at
// the tune's own interrupts the counter of a timer whose interrupt is
// enabled is left out too (its reload stays in): the snapshot is taken at
// that interrupt's pace, and the counter's phase against the frame would
// keep the states of a tune whose timer drifts against the frame apart.
#pragma once

#include <array>
#include <cstdint>

#include "play/ted_machine.h"

// What the hash keeps from call to call: the hash of each page and their
// sum; only the pages written since the last call are hashed anew.
struct state_hasher {
  std::array<std::uint64_t, 256> page_hash{};
  std::uint64_t ram_hash = 0;
};

// Starts hashing a machine just powered on (every page marked written).
void start_state_hash(state_hasher& hasher);

// The hash of the machine's state now; `at_interrupts` for snapshots taken
// at the tune's own interrupts.
std::uint64_t machine_state_hash(state_hasher& hasher, ted_machine& m, bool at_interrupts);
