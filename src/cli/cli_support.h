// What tedinfo, druxcheck and druxplay share on their command lines: their
// exit statuses, and the close of standard output that every path of
// tedinfo and druxcheck ends with, the help and the version included (and
// druxplay's help and version, its only output there that is not for a
// terminal), so that output that could not be written never passes for a
// clean run.
#pragma once

#include <cstdio>
#include <new>

// tedinfo's exit statuses.
enum class tedinfo_status : int {
  clean = 0,     // no file has a problem
  problems = 1,  // a file has a problem or cannot be read; with --play, also a subtune's run
  failed = 2,    // a usage error, standard output that cannot be written, or no memory left
};

// druxcheck's exit statuses.
enum class druxcheck_status : int {
  nothing_found = 0,
  found = 1,
  failed = 2,  // a usage error, a player folder that cannot be checked, standard output that
               // cannot be written, or no memory left
};

// druxplay's exit statuses.
enum class druxplay_status : int {
  clean = 0,   // every subtune played or was written
  failed = 1,  // a file could not be played or written, standard output that cannot be
               // written, or no memory left
  usage = 2,   // a usage error
};

// Writes out and closes standard output. False, after "PROGRAM: standard
// output: REASON" on standard error, when anything written to it could not
// all be written, now or before.
bool close_standard_output(const char* program);

// The process's exit status for a run that ends with `status`: that status
// once standard output is closed, or Status::failed when it could not be.
template <class Status>
int exit_status(const char* program, Status status) {
  return static_cast<int>(close_standard_output(program) ? status : Status::failed);
}

// Runs the program's `run` (which gives its exit status) so that no
// exception leaves it: only allocations throw, and one that fails prints
// "PROGRAM: out of memory" on standard error and gives Status::failed.
template <class Status, class Run>
int run_program(const char* program, Run run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
    return exit_status(program, Status::failed);
  }
}
