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

// One bus cycle: a read (fetches and idle reads included) or a write.
struct bus_cycle {
  std::uint16_t address;
  std::uint8_t value;
  bool write;
  bool operator==(const bus_cycle&) const = default;
};

// Reads, fetches and writes RAM, and takes the chip's idle reads; with
// `recording` set it also keeps every write in order, so that tests see
// double writes and push order, and every bus cycle in order.
struct test_bus {
  std::array<std::uint8_t, 65536> ram{};
  bool recording = false;
  std::vector<bus_write> writes;
  std::vector<bus_cycle> cycles;

  std::uint8_t read(std::uint16_t address) {
    if (recording) cycles.push_back({address, ram[address], false});
    return ram[address];
  }
  std::uint8_t fetch(std::uint16_t address) { return read(address); }
  void idle_read(std::uint16_t address) { read(address); }
  void write(std::uint16_t address, std::uint8_t value) {
    ram[address] = value;
    if (recording) {
      writes.push_back({address, value});
      cycles.push_back({address, value, true});
    }
  }
};
