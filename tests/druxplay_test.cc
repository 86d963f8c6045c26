// druxplay's command line: usage and errors, the renders of a collection
// into a folder, their sameness from run to run and over any number of
// threads, the sound device through SDL's disk driver, and the status line
// and keys in a real terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "sound_test_support.h"
#include "test_support.h"
#include "tune_support.h"

namespace fs = std::filesystem;

namespace {

const std::string called = "InitAddress: 100D\nPlayAddress: 1010\n";

// A program's path in single quotes, and the words after it.
std::string command(const char* program, const std::string& words) {
  std::string line(1, '\'');
  line.append(program).append("' ").append(words);
  return line;
}

std::string tone_tune(const std::string& edit = "") {
  return register_tune({{0x0E, 0x00}, {0x12, 0x03}, {0x11, 0x18}}, edit);
}

TEST(Druxplay, UsageAndFilesThatCannotBePlayed) {
  scratch_directory scratch;
  write_test_file("tone.ted", tone_tune("PlayTime: 0:01\n"));
  write_test_file("text.ted", "not a tune at all\n");
  fs::create_directory("folder.ted");
  const std::string usage =
      "Usage: druxplay [-s N] [-t M:SS] [--fade S] [--rate HZ] [-o FILE | -o DIR/ [-j N]] [--] FILE.ted...\n";
  struct usage_case {
    std::string words;
    int status;
    std::string err;
  };
  const usage_case cases[] = {
      {"", 2, usage},
      {"--frobnicate tone.ted", 2, "druxplay: unknown option --frobnicate\n" + usage},
      {"-x tone.ted", 2, "druxplay: unknown option -x\n" + usage},
      {"-s 0 tone.ted", 2, "druxplay: --subtune needs a subtune from 1 to 255, not 0\n" + usage},
      {"-t 1:60 tone.ted", 2, "druxplay: --time needs M:SS from 0:01 to 59:59, not 1:60\n" + usage},
      {"--time=0:00 tone.ted", 2, "druxplay: --time needs M:SS from 0:01 to 59:59, not 0:00\n" + usage},
      {"--fade x tone.ted", 2, "druxplay: --fade needs seconds from 0 to 3599, not x\n" + usage},
      {"--rate 100 tone.ted", 2, "druxplay: --rate needs a rate from 8000 to 192000 Hz, not 100\n" + usage},
      {"-j 0 -o out/ tone.ted", 2, "druxplay: --jobs needs a number from 1 to 1024, not 0\n" + usage},
      {"--help=yes", 2, "druxplay: option --help=yes takes no value\n" + usage},
      {"-o", 2, "druxplay: option -o needs a value\n" + usage},
      {"-o x.mp3 tone.ted", 2, "druxplay: can't tell the format of x.mp3: name it .wav, .flac or .ogg\n" + usage},
      {"-o x.wav tone.ted tone.ted", 2, "druxplay: one file to play or render; -o DIR/ renders many\n" + usage},
      {"-o x.wav missing.ted", 1, "druxplay: missing.ted: can't read: No such file or directory\n"},
      {"-o x.wav text.ted", 1, "druxplay: text.ted: not a TED music file\n"},
      {"-o x.wav folder.ted", 1, "druxplay: folder.ted: is a folder\n"},
      {"-o x.wav -s 2 tone.ted", 1, "druxplay: tone.ted: has no subtune 2 (it has 1)\n"},
      {"-o no/such/folder/x.wav tone.ted", 1, "druxplay: no/such/folder/x.wav: can't create: No such file or directory\n"},
      {"--sub=1 --t 0:01 -o x.wav -- tone.ted", 0, ""},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.words);
    const druxplay_result run = run_druxplay(c.words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  const druxplay_result help = run_druxplay("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, usage.size()), usage);
  EXPECT_NE(help.out.find("space pauses"), std::string::npos);
  EXPECT_EQ(run_druxplay("-h").out, help.out);
  const druxplay_result version = run_druxplay("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("druxplay (DRUXted) ", 0), 0u);
  // Help into a full disk is a failure.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(std::system(command(DRUXPLAY_BINARY, "--help >/dev/full 2>/dev/null").c_str()) >> 8, 1);
  }
}

TEST(Druxplay, RendersACollectionIntoAFolder) {
  scratch_directory scratch;
  const std::string short_edit = "PlayTime: 0:01\nPlayTime2: 0:01\n";
  write_test_file("DRUX-ted/demos/two.ted", tune_file("play_subtunes", called + "SubTunes: 2\n" + short_edit));
  write_test_file("DRUX-ted/one.ted", tone_tune("PlayTime: 0:01\n"));
  write_test_file("DRUX-ted/notes.txt", "not a tune\n");
  write_test_file("other/deep/b.ted", tone_tune("PlayTime: 0:01\n"));
  write_test_file("loose/c.ted", tone_tune("PlayTime: 0:01\n"));
  write_test_file("loose/same/one.ted", tone_tune("PlayTime: 0:01\n"));
  write_test_file("broken.ted", "TEDMUSIC? no\n");
  const druxplay_result run =
      run_druxplay("-j 3 -o renders/ DRUX-ted other loose/c.ted broken.ted ./DRUX-ted/one.ted");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "druxplay: broken.ted: too short to hold a header (13 bytes)\n"
            "druxplay: ./DRUX-ted/one.ted: subtune 1 would be rendered to renders/one-1.flac, as a file before it was\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(list_tree(),
            "DRUX-ted/\nDRUX-ted/demos/\nDRUX-ted/demos/two.ted\nDRUX-ted/notes.txt\nDRUX-ted/one.ted\n"
            "broken.ted\nerr.txt\nloose/\nloose/c.ted\nloose/same/\nloose/same/one.ted\nother/\nother/deep/\n"
            "other/deep/b.ted\nout.txt\nrenders/\nrenders/c-1.flac\nrenders/deep/\nrenders/deep/b-1.flac\n"
            "renders/demos/\nrenders/demos/two-1.flac\nrenders/demos/two-2.flac\nrenders/one-1.flac\n");
  EXPECT_EQ(read_audio("renders/demos/two-2.flac").samples.size(), 48000u);
  // -s picks one subtune; an output that holds the same bytes is left as it is.
  struct stat before {};
  ASSERT_EQ(::stat("renders/demos/two-1.flac", &before), 0);
  EXPECT_EQ(run_druxplay("-s 1 -o renders DRUX-ted/demos").status, 0);
  struct stat after {};
  ASSERT_EQ(::stat("renders/demos/two-1.flac", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // A path that climbs out of DRUX-ted/ names its render by the file's
  // name, inside the folder.
  EXPECT_EQ(run_druxplay("-o renders/ DRUX-ted/../other/deep/b.ted").status, 0);
  EXPECT_TRUE(fs::exists("renders/b-1.flac"));
  EXPECT_FALSE(fs::exists("other/deep/b-1.flac"));
}

TEST(Druxplay, AStopSignalLeavesWholeFilesAndNoTemporaryOnes) {
  scratch_directory scratch;
  for (int i = 0; i < 24; ++i) write_test_file("DRUX-ted/t" + std::to_string(i) + ".ted", tone_tune("PlayTime: 0:59\n"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(DRUXPLAY_BINARY, "druxplay", "-j", "2", "-o", "renders/", "DRUX-ted", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run was over before the signal came";
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  int whole = 0;
  for (const auto& entry : fs::directory_iterator("renders")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.rfind(".drux", 0), std::string::npos) << name;
    EXPECT_EQ(read_audio(entry.path().string()).samples.size(), 59u * 48000) << name;
    ++whole;
  }
  EXPECT_LT(whole, 24);
}

// Every file below `folder` with its bytes.
std::vector<std::pair<std::string, std::string>> folder_contents(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.emplace_back(entry.path().string().substr(folder.size()), read_test_file(entry.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Druxplay, RendersAreTheSameFromRunToRunOnAnyNumberOfThreads) {
  scratch_directory scratch;
  fs::copy(EXAMPLES_DIR, ".", fs::copy_options::recursive);
  ASSERT_EQ(std::system(command(DRUXTED_BINARY, "players >/dev/null").c_str()), 0);
  for (const char* name : {"sound_dac", "subtunes", "falls_silent", "play_subtunes", "irq_raster", "sample"}) {
    write_test_file(std::string("DRUX-ted/tests/") + name + ".ted", tune_file(name, called + "SubTunes: 3\n"));
  }
  // The files' own play times, the suggestions and 3:00, at a lower rate to
  // keep the test quick.
  const druxplay_result one = run_druxplay("--rate 11025 -j 1 -o first/ DRUX-ted");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(run_druxplay("--rate 11025 -j 8 -o second/ DRUX-ted").status, 0);
  ASSERT_EQ(run_druxplay("--rate 11025 -j 8 -o third/ DRUX-ted").status, 0);
  const auto first = folder_contents("first/");
  EXPECT_EQ(first.size(), 14u + 6 * 3);  // the example collection's 9 files have 14 subtunes
  EXPECT_TRUE(first == folder_contents("second/"));
  EXPECT_TRUE(first == folder_contents("third/"));
}

TEST(Druxplay, TheDeviceGetsTheSamplesOfARendering) {
  scratch_directory scratch;
  write_test_file("tune.ted", tune_file("play_subtunes", called + "SubTunes: 3\n"));
  ASSERT_EQ(run_druxplay("-s 2 -t 0:02 --fade 1 -o render.wav tune.ted").status, 0);
  const druxplay_result run = run_druxplay(
      "-s 2 -t 0:02 --fade 1 tune.ted", "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=device.raw SDL_DISKAUDIODELAY=0");
  ASSERT_EQ(run.status, 0) << run.err;
  // Not a terminal: no status line; and nothing from SDL's own log.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const std::vector<std::int16_t> rendered = read_audio("render.wav").samples;
  const std::string raw = read_test_file("device.raw");
  ASSERT_GE(raw.size(), rendered.size() * 2);
  std::vector<std::int16_t> played(raw.size() / 2);
  std::memcpy(played.data(), raw.data(), played.size() * 2);
  // The device plays silence until it is started (a buffer, or more on a
  // busy machine): the samples are compared from the first one heard.
  const auto heard = [](std::int16_t s) { return s != 0; };
  const auto rendered_from = std::find_if(rendered.begin(), rendered.end(), heard);
  const auto played_from = std::find_if(played.begin(), played.end(), heard);
  ASSERT_GE(played.end() - played_from, rendered.end() - rendered_from);
  EXPECT_TRUE(std::equal(rendered_from, rendered.end(), played_from));
  // After them the device only got silence, to the end of its last buffer.
  EXPECT_TRUE(std::none_of(played_from + (rendered.end() - rendered_from), played.end(), heard));
  // A tune whose length the play check finds: it is found before the
  // device opens, so the device plays nothing ahead of the rendered samples
  // but the silence of the moment between opening and starting it (at most
  // the buffer or two its thread may write meanwhile; finding the length
  // while it waited took over a hundred thousand samples).
  write_test_file("loop.ted", tune_file("short_loop", called));
  ASSERT_EQ(run_druxplay("-o loop.wav loop.ted").status, 0);
  ASSERT_EQ(run_druxplay("loop.ted", "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=loop.raw SDL_DISKAUDIODELAY=5").status, 0);
  const std::vector<std::int16_t> loop = read_audio("loop.wav").samples;
  const std::string loop_raw = read_test_file("loop.raw");
  std::vector<std::int16_t> loop_played(loop_raw.size() / 2);
  std::memcpy(loop_played.data(), loop_raw.data(), loop_played.size() * 2);
  const auto loop_from = std::find_if(loop.begin(), loop.end(), heard);
  const auto loop_played_from = std::find_if(loop_played.begin(), loop_played.end(), heard);
  ASSERT_GE(loop_played.end() - loop_played_from, loop.end() - loop_from);
  EXPECT_LE((loop_played_from - loop_played.begin()) - (loop_from - loop.begin()), 2 * 1024);
  EXPECT_TRUE(std::equal(loop_from, loop.end(), loop_played_from));
  // No device at all is a file that could not be played.
  const druxplay_result none = run_druxplay("tune.ted", "SDL_AUDIODRIVER=no-such-driver");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind("druxplay: tune.ted: can't ", 0), 0u) << none.err;
}

// A session of its own on tmux's own server, ended with the test.
class terminal_session {
 public:
  explicit terminal_session(const std::string& command) {
    socket_ = fs::current_path().string() + "/tmux.socket";
    tmux("new-session -d -s play -x 100 -y 6 " + quoted(command + "; echo STATUS=$?; sleep 60"));
  }
  ~terminal_session() { tmux("kill-server"); }
  void keys(const std::string& keys) { tmux("send-keys -t play " + quoted(keys)); }
  std::string screen() {
    tmux("capture-pane -p -t play > screen.txt");
    return read_test_file("screen.txt");
  }
  // Waits up to 10 seconds for `text` on the screen.
  bool shows(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  void tmux(const std::string& words) { std::system(("tmux -S " + quoted(socket_) + " " + words).c_str()); }
  std::string socket_;
};

TEST(Druxplay, StatusLineAndKeysOnATerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  scratch_directory scratch;
  write_test_file("tune.ted", tune_file("play_subtunes", called + "SubTunes: 3\nPlayTime: 0:30\nPlayTime2: 0:40\n"));
  terminal_session session("SDL_AUDIODRIVER=dummy " + command(DRUXPLAY_BINARY, "tune.ted"));
  ASSERT_TRUE(session.shows("Play Subtunes  subtune 1/3  0:0")) << session.screen();
  EXPECT_TRUE(session.shows(" / 0:30")) << session.screen();
  session.keys("n");
  EXPECT_TRUE(session.shows("subtune 2/3  0:00 / 0:40")) << session.screen();
  session.keys(" ");
  EXPECT_TRUE(session.shows("(paused)")) << session.screen();
  session.keys(" ");
  EXPECT_TRUE(session.shows("subtune 2/3  0:01 / 0:40")) << session.screen();
  EXPECT_EQ(session.screen().find("(paused)"), std::string::npos);
  session.keys("p");
  EXPECT_TRUE(session.shows("subtune 1/3  0:00 / 0:30")) << session.screen();
  session.keys("q");
  EXPECT_TRUE(session.shows("STATUS=0")) << session.screen();
  // The status line is gone, and the terminal echoes again.
  EXPECT_EQ(session.screen().find("subtune"), std::string::npos) << session.screen();
  session.keys("echoed");
  EXPECT_TRUE(session.shows("echoed")) << session.screen();
}

}  // namespace
