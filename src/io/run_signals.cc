/*
 * Keeps the first stop signal in one flag, which the handler sets and the run polls between steps.
 */
#include "io/run_signals.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "io/console.h"

namespace {

volatile std::sig_atomic_t received = 0;

void note_signal(int signal) {
  if (received == 0) received = signal;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

int stop_signal() { return received; }

bool run_goes_on() {
  console_checkpoint();
  return received == 0;
}

void end_by_signal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  // Raising a blocked signal would only leave it pending, so it is unblocked first.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
  // Reached only if the raise did not end the process; SIGINT (2) gives 130.
  std::_Exit(128 + signal);
}
