/*
 * Hooks the conversion into walk_folder_tree() through callbacks that share the one run record,
 * then turns the walk's result into a run outcome.
 */
#include "conversion/folder_walk.h"

#include "io/run_signals.h"
#include "walk/tree_walk.h"

run_outcome walk_player_folder(conversion_run& run, const char* folder, const char* only_name) {
  walk_calls calls;
  calls.tune = [&run](const walk_entry& entry) {
    run.depth = entry.depth;
    ++run.tunes_selected;
    convert_tune(run, entry.path, entry.collection);
  };
  calls.other = [&run](const walk_entry& entry) {
    run.depth = entry.depth;
    make_mirror_directories(run, entry.collection);
  };
  // A folder that can't be listed is only noted in run.report; this callback neither stops the
  // walk nor picks the outcome.
  calls.unlisted = [&run](const walk_entry& entry, int) {
    report_problem(run.report, "Can't open folder %s\n", entry.path.c_str());
  };
  calls.goes_on = run_goes_on;
  switch (walk_folder_tree(folder, only_name, calls)) {
    case walk_result::climbs_out:
      print_formatted("Unsafe player folder %s\n", folder);
      return run_outcome::not_started;
    case walk_result::not_folder:
      print_formatted("Couldn't find player folder %s\n", folder);
      return run_outcome::not_started;
    case walk_result::stopped:
      return run_outcome::stopped;
    case walk_result::done:
      break;
  }
  // A finished walk may still have met problems, so the report decides.
  return outcome_of(run.report);
}
