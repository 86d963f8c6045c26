// A flat 64 KiB of RAM as the CPU's bus, for the CPU tests and cpu_check.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct bus_write {
  std::uint16_t address;
  std::uint8_t value;
  bool operator==(const bus_write&) const = default;
};

// Reads, fetches and writes RAM; with `recording` set it also keeps every
// write in order, so that tests see double writes and push order.
struct test_bus {
  std::array<std::uint8_t, 65536> ram{};
  bool recording = false;
  std::vector<bus_write> writes;

  std::uint8_t read(std::uint16_t address) { return ram[address]; }
  std::uint8_t fetch(std::uint16_t address) { return ram[address]; }
  void write(std::uint16_t address, std::uint8_t value) {
    ram[address] = value;
    if (recording) writes.push_back({address, value});
  }
};
