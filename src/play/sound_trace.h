// The sound a tune makes, as the length search sees it: snapshots of the
// sound registers reduced to what is heard, taken at the tune's own pace,
// and what the machine's log of sound-register writes shows between them
// (samples played through the volume, a sound heard only between two
// snapshots).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "play/ted_machine.h"

// The sound registers as the tune left them, reduced to what is heard: a
// voice's frequency is zero while that voice is off, and everything is zero
// while the volume is 0.
struct sound_snapshot {
  std::uint8_t voice1_low = 0;   // $FF0E
  std::uint8_t voice1_high = 0;  // $FF12 bits 0-1
  std::uint8_t voice2_low = 0;   // $FF0F
  std::uint8_t voice2_high = 0;  // $FF10 bits 0-1
  std::uint8_t control = 0;      // $FF11
  std::uint8_t sampled = 0;      // 1: the volume changed twice or more since the snapshot before
  // With sampled, a digest of the volumes written since the snapshot before:
  // what was played through the volume, which the registers left at the
  // end need not show.
  std::uint16_t samples = 0;
  bool operator==(const sound_snapshot&) const = default;
};

// A voice's square sounds at 110,840.47 / (1023 - R) Hz for R up to 1021 and
// at 108.2 Hz for R = 1023: registers from 1018 to 1021 sound at 20 kHz and
// more, above hearing (110,840.47 / (1023 - R) >= 20,000 from R = 1017.46
// on). R = 1022 holds the voice's output: no tone, and no noise either (the
// noise register is clocked by voice 2's flips).
constexpr unsigned inaudible_frequency = 1018;
constexpr unsigned holding_frequency = 1022;

// The five sound registers $FF0E-$FF12, in that order.
using sound_registers = std::array<std::uint8_t, 5>;

// True when a snapshot is heard: samples played through the volume, or a
// volume above 0 outside D/A mode (where the voices only hold their level)
// with a voice on at an audible frequency (below 1018, or 1023); voice 2 as
// noise (its noise bit without its square bit) is heard at every frequency
// but 1022.
bool snapshot_heard(const sound_snapshot& snapshot);

// The registers as a snapshot, without the count of volume changes.
sound_snapshot sound_of(const sound_registers& registers);

// Follows the machine's sound-register writes from snapshot to snapshot.
struct sound_follower {
  sound_registers registers{};    // as the last write followed left them
  std::uint32_t volume_changes = 0;  // writes that changed the volume since the last snapshot
  std::uint16_t volume_digest = 0;   // of the volumes written since the last snapshot
  std::uint64_t first_heard = never;  // the first cycle at which a write left the sound heard
  std::vector<sound_write> log;  // where the machine appends its writes
};

// Starts following `m` from its registers now; the machine logs into the
// follower's log from here on.
void start_sound_follower(sound_follower& follower, ted_machine& m);

// Takes in the writes logged since the last call.
void follow_sound(sound_follower& follower);

// Forgets the volume changes so far (setting the volume up in init is no
// sample played through it).
void forget_volume_changes(sound_follower& follower);

// The sound now, as a snapshot; starts the count of volume changes afresh.
sound_snapshot take_sound_snapshot(sound_follower& follower);
