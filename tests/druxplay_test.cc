// druxplay's command line: usage and errors, the renders of a collection
// into a folder, their sameness from run to run and over any number of
// threads, what failed and unheard renders leave, standard output and named
// pipes, the tags, play times outside the format, names on the console, the
// memory a storm of sound writes takes, the sound device through SDL's disk
// driver, and the status line and keys in a real terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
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
      // The words of a usage error are shown escaped, as names are.
      {"'--x\x1B]2;t\x07' tone.ted", 2, "druxplay: unknown option --x\\x1B]2;t\\x07\n" + usage},
      {"-o 'x\x1B]2;t\x07\n' tone.ted", 2,
       "druxplay: can't tell the format of x\\x1B]2;t\\x07\\x0A: name it .wav, .flac or .ogg\n" + usage},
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
  // Far more to render than the time to the signal: the signal comes once
  // the first render is whole, however fast the machine renders.
  constexpr int files = 64;
  for (int i = 0; i < files; ++i) write_test_file("DRUX-ted/t" + std::to_string(i) + ".ted", tone_tune("PlayTime: 0:59\n"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(DRUXPLAY_BINARY, "druxplay", "-j", "2", "-o", "renders/", "DRUX-ted", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto has_whole_render = [] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("renders", error)) {
      if (entry.path().filename().string().rfind(".drux", 0) != 0) return true;
    }
    return false;
  };
  for (int waited = 0; waited < 20'000 && !has_whole_render(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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
  EXPECT_GE(whole, 1);
  EXPECT_LT(whole, files);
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

TEST(Druxplay, FailedAndUnheardRendersLeaveTheOldFileAsItWas) {
  scratch_directory scratch;
  struct failed_case {
    std::string tune;
    std::string words;
    std::string err;  // the start of the message
  };
  const failed_case cases[] = {
      {"jam", "-t 0:02", "druxplay: tune.ted: subtune 1: JAM at $"},
      {"unknown_code", "-t 0:02", "druxplay: tune.ted: subtune 1: runs code at $"},
      {"never_sounds", "", "druxplay: tune.ted: subtune 1: never sounds in 10 seconds\n"},
      {"never_sounds", "-t 0:01", "druxplay: tune.ted: subtune 1: never sounds in 10 seconds\n"},
      {"init_hangs", "-t 0:11", "druxplay: tune.ted: subtune 1: init at $100D does not return within 10 seconds"},
  };
  for (const failed_case& c : cases) {
    for (const char* output : {"old.wav", "old.flac", "old.ogg", "-"}) {
      SCOPED_TRACE(c.tune + " " + c.words + " -o " + output);
      write_test_file("tune.ted", tune_file(c.tune, called));
      if (std::string(output) != "-") write_test_file(output, "an older render\n");
      const druxplay_result run = run_druxplay(c.words + " -o " + output + " tune.ted");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_EQ(run.out, "");
      if (std::string(output) != "-") {
        EXPECT_EQ(read_test_file(output), "an older render\n");
      }
    }
  }
  // A problem after the render's time is none of its business.
  write_test_file("tune.ted", tune_file("init_hangs", called));
  EXPECT_EQ(run_druxplay("-t 0:09 -o old.wav tune.ted").status, 0);
  EXPECT_EQ(read_audio("old.wav").samples.size(), 9u * 48000);
  // In a collection: no file for the subtune, the others are written.
  write_test_file("DRUX-ted/quiet.ted", tune_file("never_sounds", called + "PlayTime: 0:01\n"));
  write_test_file("DRUX-ted/tone.ted", tone_tune("PlayTime: 0:01\n"));
  write_test_file("renders/quiet-1.flac", "an older render\n");
  const druxplay_result run = run_druxplay("-o renders/ DRUX-ted");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "druxplay: DRUX-ted/quiet.ted: subtune 1: never sounds in 10 seconds\n");
  EXPECT_EQ(read_test_file("renders/quiet-1.flac"), "an older render\n");
  EXPECT_EQ(read_audio("renders/tone-1.flac").samples.size(), 48000u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("renders")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"quiet-1.flac", "tone-1.flac"}));
}

// Reads `path` in a thread of its own, as a reader at a named pipe does.
class pipe_reader {
 public:
  explicit pipe_reader(std::string path) : path_(std::move(path)), thread_([this] { bytes_ = read_test_file(path_); }) {}
  std::string bytes() {
    thread_.join();
    return bytes_;
  }

 private:
  std::string path_;
  std::string bytes_;
  std::thread thread_;
};

TEST(Druxplay, StandardOutputNamedPipesAndDevicesAreWrittenAsStreams) {
  scratch_directory scratch;
  write_test_file("DRUX-ted/demos/tune.ted",
                  tune_file("play_subtunes", called + "SubTunes: 2\nTitle: Stream Test\nAuthor: Somebody\n"));
  const std::string tune = "DRUX-ted/demos/tune.ted";
  ASSERT_EQ(run_druxplay("-s 2 -t 0:02 -o file.wav " + tune).status, 0);
  ASSERT_EQ(run_druxplay("-s 2 -t 0:02 -o file.flac " + tune).status, 0);
  const std::string wav = read_test_file("file.wav");
  // Standard output gets the WAV file's bytes, its lengths in the header.
  const druxplay_result out = run_druxplay("-s 2 -t 0:02 -o - " + tune);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err, "");
  EXPECT_TRUE(out.out == wav) << out.out.size() << " bytes, not " << wav.size();
  EXPECT_EQ(read_audio("file.wav").samples.size(), 2u * 48000);
  // A named pipe is written into, and stays a named pipe; a FLAC one gets
  // the FLAC file's bytes.
  for (const char* name : {"pipe.wav", "pipe.flac", "pipe"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::mkfifo(name, 0644), 0);
    pipe_reader reader(name);
    const druxplay_result run = run_druxplay("-s 2 -t 0:02 -o " + std::string(name) + " " + tune);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string got = reader.bytes();
    EXPECT_TRUE(got == (std::string(name) == "pipe.flac" ? read_test_file("file.flac") : wav)) << got.size();
    struct stat info {};
    ASSERT_EQ(::stat(name, &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
  // A render that fails gives a waiting reader its end at once.
  write_test_file("quiet.ted", tune_file("never_sounds", called));
  {
    pipe_reader reader("pipe.wav");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader opens it first
    EXPECT_EQ(run_druxplay("-o pipe.wav quiet.ted").status, 1);
    EXPECT_EQ(reader.bytes(), "");
  }
  // A device: written into, never replaced.
  EXPECT_EQ(run_druxplay("-t 0:01 -o /dev/null " + tune).status, 0);
  struct stat null_device {};
  ASSERT_EQ(::stat("/dev/null", &null_device), 0);
  EXPECT_TRUE(S_ISCHR(null_device.st_mode));
  if (fs::exists("/dev/full")) {
    const druxplay_result full = run_druxplay("-t 0:01 -o /dev/full " + tune);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "druxplay: /dev/full: can't write: No space left on device\n");
  }
}

// The tags of an audio file, as libsndfile reads them: "KEY=value" lines.
std::string tags_of(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return "<can't read " + path + ">";
  const std::pair<int, const char*> keys[] = {{SF_STR_TITLE, "TITLE"},   {SF_STR_ARTIST, "ARTIST"},
                                              {SF_STR_DATE, "DATE"},     {SF_STR_ALBUM, "ALBUM"},
                                              {SF_STR_TRACKNUMBER, "TRACKNUMBER"}, {SF_STR_COMMENT, "COMMENT"}};
  std::string tags;
  for (const auto& [id, key] : keys) {
    if (const char* value = sf_get_string(file, id)) tags.append(key).append("=").append(value).push_back('\n');
  }
  sf_close(file);
  return tags;
}

TEST(Druxplay, EveryRenderCarriesItsTags) {
  scratch_directory scratch;
  const std::string header = "Title: Night Train\nAuthor: Zden\xC4\x9Bk Ryba\nDate: 1992-11\nTool: Ryba Tracker\n";
  write_test_file("DRUX-ted/musicians/Zdenek_Ryba/Night_Train.ted",
                  tune_file("play_subtunes", called + "SubTunes: 3\n" + header));
  // The notes text beside it names subtune 2 (its line ends in CR LF).
  write_test_file("DRUX-info/musicians/Zdenek_Ryba/Night_Train.txt", "Notes: fast\nTitle2: The Second Song\r\n");
  write_test_file("loose.ted", tone_tune("PlayTime: 0:01\n"));
  const std::string night = "ARTIST=Zden\xC4\x9Bk Ryba\nDATE=1992-11\nALBUM=musicians/Zdenek_Ryba\n";
  for (const char* format : {"flac", "ogg", "wav"}) {
    SCOPED_TRACE(format);
    const std::string folder = std::string("renders-") + format + "/";
    const druxplay_result run =
        run_druxplay("-t 0:01 --format " + std::string(format) + " -o " + folder + " DRUX-ted loose.ted");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string stem = folder + "musicians/Zdenek_Ryba/Night_Train-";
    const std::string extension = std::string(".") + format;
    EXPECT_EQ(tags_of(stem + "1" + extension),
              "TITLE=Night Train\n" + night + "TRACKNUMBER=1\nCOMMENT=Ryba Tracker\n");
    EXPECT_EQ(tags_of(stem + "2" + extension),
              "TITLE=The Second Song\n" + night + "TRACKNUMBER=2\nCOMMENT=Ryba Tracker\n");
    // Outside DRUX-ted/ there is no album; the title is the file's own.
    EXPECT_EQ(tags_of(folder + "loose-1" + extension), "TITLE=Lazy Day\nARTIST=Demos\nTRACKNUMBER=1\n");
    // The comments' names are written in capitals, as soxi -a and metaflac
    // --list show them.
    if (std::string(format) != "wav") {
      const std::string bytes = read_test_file(stem + "2" + extension);
      for (const char* comment : {"TITLE=The Second Song", "ARTIST=Zden", "DATE=1992-11", "ALBUM=musicians/",
                                  "TRACKNUMBER=2", "COMMENT=Ryba Tracker"}) {
        EXPECT_NE(bytes.find(comment), std::string::npos) << comment;
      }
    }
  }
  // A single render carries them too; FLAC's level changes the size alone.
  ASSERT_EQ(run_druxplay("-s 2 -t 0:02 --flac-level 0 -o fast.flac DRUX-ted/musicians/Zdenek_Ryba/Night_Train.ted").status, 0);
  ASSERT_EQ(run_druxplay("-s 2 -t 0:02 --flac-level 8 -o small.flac DRUX-ted/musicians/Zdenek_Ryba/Night_Train.ted").status, 0);
  EXPECT_EQ(tags_of("fast.flac"), tags_of("renders-flac/musicians/Zdenek_Ryba/Night_Train-2.flac"));
  EXPECT_TRUE(read_audio("fast.flac").samples == read_audio("small.flac").samples);
  EXPECT_GT(read_test_file("fast.flac").size(), read_test_file("small.flac").size());
  for (const char* words : {"--format mp3 -o r/ loose.ted", "--format wav -o x.wav loose.ted", "--flac-level 9 -o r/ loose.ted"}) {
    EXPECT_EQ(run_druxplay(words).status, 2) << words;
  }
}

TEST(Druxplay, APlayTimeAbove5959IsOutsideTheFormat) {
  scratch_directory scratch;
  // A typo for 3:00 in an edit text, and the largest word a trailer holds.
  write_test_file("typo.ted", tune_file("short_loop", called + "PlayTime: 300:00\n"));
  write_test_file("largest.ted", tone_tune("PlayTime: 1092:15\n"));
  const druxplay_result typo = run_druxplay("--rate 8000 -o typo.wav typo.ted");
  EXPECT_EQ(typo.status, 0);
  const std::size_t suggested = read_audio("typo.wav").samples.size() / 8000;
  EXPECT_EQ(typo.err, "druxplay: typo.ted: subtune 1: the file's play time 300:00 is outside the format, which ends "
                      "at 59:59; the play check's suggestion 0:" +
                          std::string(suggested < 10 ? "0" : "") + std::to_string(suggested) + " is used\n");
  EXPECT_LT(suggested, 60u);
  const druxplay_result largest = run_druxplay("--rate 8000 -o largest.wav largest.ted");
  EXPECT_EQ(largest.status, 0);
  EXPECT_EQ(largest.err, "druxplay: largest.ted: subtune 1: the file's play time 1092:15 is outside the format, "
                         "which ends at 59:59; 3:00 is used\n");
  EXPECT_EQ(read_audio("largest.wav").samples.size(), 180u * 8000);
  // -t needs no word of the file.
  const druxplay_result given = run_druxplay("--rate 8000 -t 0:01 -o given.wav largest.ted");
  EXPECT_EQ(given.status, 0);
  EXPECT_EQ(given.err, "");
}

TEST(Druxplay, NamesReachTheConsoleEscaped) {
  scratch_directory scratch;
  // A log shows them as a terminal does, the C1 controls in UTF-8 (CSI,
  // 0xC2 0x9B) too: it may be read on one later.
  const std::string name = "title\x1B]2;owned\x07\n\xC2\x9B" "31mforged.ted";
  write_test_file(name, "not a tune at all\n");
  const druxplay_result run = run_druxplay("-o x.wav '" + name + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "druxplay: title\\x1B]2;owned\\x07\\x0A\\xC2\\x9B31mforged.ted: not a TED music file\n");
  write_test_file("DRUX-ted/a\nb.ted", tone_tune("PlayTime: 0:01\n"));
  write_test_file("other/a\nb.ted", tone_tune("PlayTime: 0:01\n"));
  const druxplay_result same = run_druxplay("-o r/ other 'DRUX-ted/a\nb.ted'");
  EXPECT_EQ(same.err, "druxplay: DRUX-ted/a\\x0Ab.ted: subtune 1 would be rendered to r/a\\x0Ab-1.flac, as a file "
                      "before it was\n");
}

TEST(Druxplay, WritesThatFailSayWhy) {
  scratch_directory scratch;
  write_test_file("DRUX-ted/demos/tune.ted", tune_file("play_subtunes", called + "PlayTime: 0:30\n"));
  // A file that may grow no further (a full disk says "No space left on
  // device" the same way): the error of the write, whatever the format.
  for (const char* format : {"wav", "flac", "ogg"}) {
    SCOPED_TRACE(format);
    const std::string output = std::string("big.") + format;
    const std::string line = "sh -c \"trap '' XFSZ; ulimit -f 32; exec '" + std::string(DRUXPLAY_BINARY) + "' -o " +
                             output + " DRUX-ted/demos/tune.ted\" >out.txt 2>err.txt";
    EXPECT_EQ(std::system(line.c_str()) >> 8, 1);
    EXPECT_EQ(read_test_file("err.txt"), "druxplay: " + output + ": can't write: File too large\n");
    EXPECT_FALSE(fs::exists(output));
  }
  // A folder that may not be written: the error of making the folder below
  // it, not that the file has none.
  ::chmod(".", 0777);
  fs::create_directory("renders");
  ::chmod("renders", 0555);
  std::string as_other_user;
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "running as root without setpriv";
    as_other_user = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  const druxplay_result run = run_druxplay("-o renders/ DRUX-ted", as_other_user);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "druxplay: renders/demos/tune-1.flac: can't create: Permission denied\n");
}

// The most memory the program took when it ran with `words`, in KiB.
long peak_memory_kib(const char* program, const std::vector<std::string>& words) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  return usage.ru_maxrss;
}

TEST(Druxplay, AStormOfSoundWritesInAnInitThatNeverReturnsTakesLittleMemory) {
  scratch_directory scratch;
  // The key 25.5 seconds in gives init 35.5 seconds: some 10 million writes,
  // 170 MB as a log.
  write_test_file("storm.ted", tune_file("init_storm", called + "KeyDelay: 255\nKeyPress1: Space\n"));
  const long render = peak_memory_kib(DRUXPLAY_BINARY, {"--rate", "8000", "-o", "storm.wav", "storm.ted"});
  const long check = peak_memory_kib(TEDINFO_BINARY, {"--play", "-j", "1", "storm.ted"});
  ASSERT_GT(render, 0);
  ASSERT_GT(check, 0);
  EXPECT_LT(render, 64 * 1024);
  EXPECT_LT(check, 64 * 1024);
  EXPECT_FALSE(fs::exists("storm.wav"));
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

TEST(Druxplay, TheStatusLineShowsAnOddNameEscapedOnOneLine) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  scratch_directory scratch;
  // No title in the header: the line shows the file's name.
  write_test_file("odd\x1B[2J\nname.ted", tune_file("play_subtunes", called + "Title:  \nPlayTime: 0:30\n"));
  terminal_session session("SDL_AUDIODRIVER=dummy " + command(DRUXPLAY_BINARY, "'odd\x1B[2J\nname.ted'"));
  ASSERT_TRUE(session.shows("odd\\x1B[2J\\x0Aname.ted  subtune 1/1  0:0")) << session.screen();
  session.keys("q");
  EXPECT_TRUE(session.shows("STATUS=0")) << session.screen();
}

}  // namespace
