// cpu_speed: how fast the 6502 core runs, in instructions and emulated
// cycles per second of wall time, on a flat 64 KiB bus.
//
//   cpu_speed [FUNCTIONAL_IMAGE]
//
// Always runs a synthetic loop shaped like a tune's play routine (indexed
// loads and stores, additions, a shift on memory, a branch); with an image of
// the 6502 functional test it also runs that from $0400 until it loops. Each
// is run five times; the report gives the median and the best round.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "play/cpu6502.h"

namespace {

constexpr int rounds = 5;
constexpr std::uint64_t synthetic_instructions = 100'000'000;
constexpr std::uint64_t functional_limit = 400'000'000;
// The TED machines' CPU clock in its usual single-clock mode (PAL), for a
// comparison with real time.
constexpr double ted_clock_hz = 886'724.0;

struct flat_bus {
  std::array<std::uint8_t, 65536> ram{};
  std::uint8_t read(std::uint16_t address) { return ram[address]; }
  std::uint8_t fetch(std::uint16_t address) { return ram[address]; }
  void write(std::uint16_t address, std::uint8_t value) { ram[address] = value; }
};

struct round_result {
  double seconds;
  std::uint64_t instructions;
  std::uint64_t cycles;
  std::uint16_t pc;
};

// The loop at $0200:
//   LDX #0; loop: LDA $1000,X; CLC; ADC #3; STA $1100,X; ROL $20;
//   LDA ($30),Y; INY; DEX; BNE loop; JMP $0200
void load_synthetic(flat_bus& bus) {
  const std::uint8_t code[] = {0xA2, 0x00, 0xBD, 0x00, 0x10, 0x18, 0x69, 0x03, 0x9D, 0x00, 0x11, 0x26, 0x20,
                               0xB1, 0x30, 0xC8, 0xCA, 0xD0, 0xEF, 0x4C, 0x00, 0x02};
  std::copy(std::begin(code), std::end(code), bus.ram.begin() + 0x0200);
  bus.ram[0x30] = 0x80;
  bus.ram[0x31] = 0x12;
  for (unsigned i = 0; i < 256; ++i) bus.ram[0x1000 + i] = static_cast<std::uint8_t>(i * 7);
}

round_result run_synthetic() {
  auto bus = std::make_unique<flat_bus>();
  load_synthetic(*bus);
  cpu6502 cpu;
  cpu.pc = 0x0200;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t n = 0; n < synthetic_instructions; ++n) cpu_step(cpu, *bus);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), synthetic_instructions, cpu.cycles, cpu.pc};
}

round_result run_functional(const std::string& image) {
  auto bus = std::make_unique<flat_bus>();
  std::copy(image.begin(), image.end(), bus->ram.begin());
  cpu6502 cpu;
  cpu.pc = 0x0400;
  std::uint64_t instructions = 0;
  std::uint16_t before = 0;
  const auto start = std::chrono::steady_clock::now();
  do {
    before = cpu.pc;
    cpu_step(cpu, *bus);
    ++instructions;
  } while (cpu.pc != before && !cpu.jammed && instructions < functional_limit);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), instructions, cpu.cycles, cpu.pc};
}

void report(const char* name, std::vector<round_result> results) {
  std::sort(results.begin(), results.end(),
            [](const round_result& a, const round_result& b) { return a.seconds < b.seconds; });
  const round_result& best = results.front();
  const round_result& median = results[results.size() / 2];
  std::printf("%s: %llu instructions, %llu cycles per round (ended at $%04X)\n", name,
              static_cast<unsigned long long>(median.instructions), static_cast<unsigned long long>(median.cycles),
              median.pc);
  for (const auto* which : {&median, &best}) {
    const double instructions_per_second = static_cast<double>(which->instructions) / which->seconds;
    const double cycles_per_second = static_cast<double>(which->cycles) / which->seconds;
    std::printf("  %-6s %8.3f s  %7.1f M instructions/s  %7.1f M cycles/s  (%.0fx a TED's %.3f MHz)\n",
                which == &median ? "median" : "best", which->seconds, instructions_per_second / 1e6,
                cycles_per_second / 1e6, cycles_per_second / ted_clock_hz, ted_clock_hz / 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "Usage: cpu_speed [FUNCTIONAL_IMAGE]\n");
    return 2;
  }
  std::vector<round_result> results;
  for (int r = 0; r < rounds; ++r) results.push_back(run_synthetic());
  report("synthetic loop", results);

  if (argc < 2) {
    std::printf("functional test: no image given, skipped\n");
    return 0;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::printf("functional test: no image at %s, skipped\n", argv[1]);
    return 0;
  }
  const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (image.size() > 65536) {
    std::fprintf(stderr, "%s holds more than 64 KiB\n", argv[1]);
    return 1;
  }
  results.clear();
  for (int r = 0; r < rounds; ++r) results.push_back(run_functional(image));
  report("functional test", results);
  return 0;
}
