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
// runs freely and would keep any two states apart.
//
// How exactly depends on where the snapshot was taken:
// - exact: at a play call, or while the CPU waits; everything as above.
// - interrupts: at an interrupt into the tune's code. The counter of a
//   timer whose interrupt is enabled is left out (its reload stays in): the
//   snapshot is taken at that interrupt's pace, and the counter's phase
//   against the frame would keep apart the states of a tune whose timer
//   drifts against the frame. The raster counts by its line, not its cycle:
//   the interrupt of a running program comes a few cycles late, by as many
//   as the instruction under way had left. Where the tune's timers set the
//   pace and the raster interrupt is on only as the system left it (for
//   the KERNAL's clock), the raster is left out.
// - sound writes: right after a write that changed the sound registers, by
//   a program that plays from its own main loop (the first after a frame
//   began, or a later one looked up). Its place in the frame and the counters of the timers that run
//   are left out, and the raster counts by its line only where the program
//   set it or reads it: the program's own time (a loop that counts cycles,
//   waits for a timer's flag or for the raster) need not be the frame's.
// - running frames: once a frame, while a program runs that plays from its
//   own main loop. The CPU's registers and where it is in the frame are left
//   out: they say where in its wait for the raster the program happened to
//   be when the frame began.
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

enum class hash_pace : std::uint8_t { exact, interrupts, running_frames, sound_writes };

// The hash of the machine's state now, for a snapshot taken at that pace.
std::uint64_t machine_state_hash(state_hasher& hasher, ted_machine& m, hash_pace pace);
