/*
 * Replays the machine's logged sound-register writes into a private copy of the five registers,
 * then reduces that copy to a snapshot that compares equal when the same is heard. Starting hooks
 * the follower's log into the machine, and each later call drains it before reading or resetting
 * anything. The volume count and digest cover one interval between snapshots, while the registers
 * and the first heard cycle carry over.
 */
#include "play/sound_trace.h"

namespace {

// Offsets of the registers in sound_registers.
constexpr unsigned voice1_low = 0;
constexpr unsigned voice2_low = 1;
constexpr unsigned voice2_high = 2;
constexpr unsigned control = 3;
constexpr unsigned voice1_high = 4;

}  // namespace

bool snapshot_heard(const sound_snapshot& s) {
  if (s.sampled) return true;
  if ((s.control & sound_volume) == 0 || (s.control & sound_dac_mode)) return false;
  const unsigned voice1 = s.voice1_low | unsigned{s.voice1_high} << 8;
  const unsigned voice2 = s.voice2_low | unsigned{s.voice2_high} << 8;
  auto tone_heard = [](unsigned r) { return r < inaudible_frequency || r == 1023; };
  return ((s.control & sound_voice1_on) && tone_heard(voice1)) || ((s.control & sound_voice2_on) && tone_heard(voice2)) ||
         ((s.control & (sound_voice2_on | sound_voice2_noise)) == sound_voice2_noise && voice2 != holding_frequency);
}

sound_snapshot sound_of(const sound_registers& r) {
  sound_snapshot s;
  const std::uint8_t volume_and_voices = r[control];
  if ((volume_and_voices & sound_volume) == 0) return s;
  s.control = volume_and_voices;
  if (volume_and_voices & sound_voice1_on) {
    s.voice1_low = r[voice1_low];
    s.voice1_high = r[voice1_high] & 3;
  }
  if (volume_and_voices & (sound_voice2_on | sound_voice2_noise)) {
    s.voice2_low = r[voice2_low];
    s.voice2_high = r[voice2_high] & 3;
  }
  return s;
}

void start_sound_follower(sound_follower& f, ted_machine& m) {
  for (unsigned i = 0; i < f.registers.size(); ++i) f.registers[i] = m.ted[ted_register::voice1_low + i];
  f.volume_changes = 0;
  f.volume_digest = 0;
  f.first_heard = snapshot_heard(sound_of(f.registers)) ? m.cpu.cycles : never;
  f.log.clear();
  // The machine keeps a pointer to this log, so the follower must stay at its address while the
  // machine runs.
  m.sound_log = &f.log;
}

void follow_sound(sound_follower& f) {
  for (const sound_write& w : f.log) {
    // Holds the old value until the assignment below, which the volume comparison relies on.
    std::uint8_t& r = f.registers[w.reg - ted_register::voice1_low];
    if (w.reg == ted_register::sound_control) {
      // The volume scales the voices that are on: with none on, its
      // changes are heard no more than the voices are. In D/A mode voice 2
      // as noise alone outputs 0.
      const bool noise_alone = (w.value & sound_voices) == sound_voice2_noise;
      const bool outputs = (w.value & sound_voices) && !((w.value & sound_dac_mode) && noise_alone);
      if (((w.value ^ r) & sound_volume) && outputs) ++f.volume_changes;
      // The added 1 makes writes of volume 0 count, and order matters: 8 then 0 gives 9, then 280;
      // 0 then 8 gives 1, then 40.
      f.volume_digest = static_cast<std::uint16_t>(f.volume_digest * 31u + (w.value & sound_volume) + 1u);
    }
    r = w.value;
    // Tested after each write, so a sound that ends before the next snapshot still sets the cycle.
    if (f.first_heard == never && snapshot_heard(sound_of(f.registers))) f.first_heard = w.cycle;
  }
  f.log.clear();
}

void forget_volume_changes(sound_follower& f) {
  follow_sound(f);
  f.volume_changes = 0;
  f.volume_digest = 0;
}

sound_snapshot take_sound_snapshot(sound_follower& f) {
  follow_sound(f);
  sound_snapshot s = sound_of(f.registers);
  // A single change already shows in the control register. Samples mark the snapshot even if the
  // volume ended at 0.
  if (f.volume_changes >= 2) {
    s.sampled = 1;
    s.samples = f.volume_digest;
  }
  f.volume_changes = 0;
  f.volume_digest = 0;
  return s;
}
