// hscrender renders only what is a module: a file too short for one, or whose order list leads
// to no pattern it holds, is refused before any output is made. --play shows the player in the
// terminal and gives the terminal back however it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/music/hsc_module.h"
#include "platform/music/hsc_player.h"
#include "tests/e2e/run.h"
#include "tools/hscrender/play_view.h"

namespace {

using ::testing::HasSubstr;
namespace hsc = vpc::hsc;

// Instruments all silent, the order list as given (the rest FFh), and `patterns` empty patterns.
std::vector<std::uint8_t> Module(const std::vector<std::uint8_t>& order, std::size_t patterns) {
  std::vector<std::uint8_t> module(hsc::PatternStart(patterns), 0);
  std::fill(module.begin() + hsc::kOrderOffset, module.begin() + hsc::kPatternOffset, hsc::kOrderEnd);
  std::copy(order.begin(), order.end(), module.begin() + hsc::kOrderOffset);
  return module;
}

TEST(Hscrender, RefusesWhatIsNoModuleAndRendersWhatIs) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"empty", {}, 2, "0 bytes, shorter than its 1587-byte instrument table and order list"},
      {"no pattern in the order list", Module({}, 1), 2, "its order list reaches no pattern the file holds"},
      {"a pattern the file does not hold", Module({0x00}, 0), 2, "reaches no pattern"},
      {"a pattern only behind a loop", Module({0x80, 0x01}, 2), 2, "reaches no pattern"},
      {"a jump to a pattern", Module({0x82, 0xFF, 0x01}, 2), 0, ""},
      {"one pattern", Module({0x00}, 1), 0, ""},
  };
  const std::string folder = e2e::OutputFolder("hscrender_refuses");
  for (const Case& c : cases) {
    const std::string module = folder + "/module.hsc", wav = folder + "/out.wav";
    std::ofstream(module, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
    std::filesystem::remove(wav);
    const e2e::RunResult r = e2e::RunBinary(HSCRENDER_PATH, {module, wav, "--seconds", "0.2"});
    EXPECT_EQ(r.exit_code, c.code) << c.what;
    EXPECT_EQ(std::filesystem::exists(wav), c.code == 0) << c.what;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
    } else {
      EXPECT_THAT(r.err, HasSubstr("hscrender: " + module + ": not an HSC module (")) << c.what;
      EXPECT_THAT(r.err, HasSubstr(c.err)) << c.what;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
    }
  }
  // A length no WAV file can hold is refused before anything is rendered.
  const e2e::RunResult too_long =
      e2e::RunBinary(HSCRENDER_PATH, {folder + "/module.hsc", folder + "/out.wav", "--seconds", "22370"});
  EXPECT_EQ(too_long.exit_code, 2);
  EXPECT_THAT(too_long.err, HasSubstr("up to 22369"));
  const e2e::RunResult short_render =
      e2e::RunBinary(HSCRENDER_PATH, {folder + "/module.hsc", folder + "/out.wav", "--seconds", "0.1"});
  EXPECT_EQ(short_render.exit_code, 0) << "the module left by the last case renders";
  const e2e::RunResult missing = e2e::RunBinary(HSCRENDER_PATH, {folder + "/none.hsc", folder + "/out.wav"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("cannot open"));
}

// Outputs are checked before any is made, and a failure takes away only what this run created.
TEST(Hscrender, OutputsNeverDestroyWhatWasThere) {
  const std::string folder = e2e::OutputFolder("hscrender_outputs");
  const std::string module = folder + "/module.hsc", old = folder + "/old.wav", made = folder + "/made.wav";
  const std::vector<std::uint8_t> bytes = Module({0x00}, 1);
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after MODULE
    bool small_disk;                // files may grow to 2 KiB only
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"same file twice", {old, "--dro", folder + "/./old.wav"}, false, 1, "the same file as WAV output"},
      {"a folder", {folder}, false, 1, "cannot write WAV output " + folder + ": Is a directory"},
      {"no such folder", {old, "--dro", folder + "/none/x.dro"}, false, 1, "No such file or directory"},
      {"--dro twice", {old, "--dro", made, "--dro", made}, false, 2, "--dro given twice"},
      {"a device that takes nothing", {"/dev/full"}, false, 1, "No space left on device; /dev/full is incomplete"},
      {"a file that was there", {old}, true, 1, "File too large; " + old + " is incomplete"},
      {"a file the run made", {made}, true, 1, "File too large; " + made + " removed"},
  };
  for (const Case& c : cases) {
    std::ofstream(old) << "old";
    std::string command = c.small_disk ? "trap '' XFSZ; ulimit -f 4; " : "";
    command += "exec \"$0\" \"$@\"";
    std::vector<std::string> args = {"-c", command, HSCRENDER_PATH, module};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--seconds", "1"});
    const e2e::RunResult r = e2e::RunBinary("/bin/sh", args);
    EXPECT_EQ(r.exit_code, c.code) << c.what;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    if (!c.small_disk) {
      EXPECT_EQ(e2e::ReadFile(old), "old") << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(made)) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// A signal ends a render where it is: both files finished as they stand, their headers true, and
// the signal's exit code. One that comes while an output waits for its reader takes away what
// the render had made.
TEST(Hscrender, ASignalEndsARenderWithItsFilesWhole) {
  const std::string folder = e2e::OutputFolder("hscrender_signal");
  const std::string module = folder + "/module.hsc", wav = folder + "/out.wav", dro = folder + "/out.dro";
  const std::vector<std::uint8_t> bytes = Module({0x00}, 1);
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(wav);
    std::filesystem::remove(dro);
    e2e::Background render(HSCRENDER_PATH, {module, wav, "--dro", dro, "--seconds", "20000"});
    ASSERT_TRUE(render.started());
    // Under way: a second of sound written.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SizeOf(wav) < 44 + 4 * 48000) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no sound";
      ::usleep(10000);
    }
    render.Signal(signal);
    EXPECT_EQ(render.Wait(std::chrono::seconds(10)), 128 + signal) << render.err();
    const std::string sound = e2e::ReadFile(wav);
    ASSERT_GE(sound.size(), 44u + 4 * 48000);
    EXPECT_EQ(e2e::LittleEndian32(sound, 4), sound.size() - 8);
    EXPECT_EQ(e2e::LittleEndian32(sound, 40), sound.size() - 44);
    const std::string capture = e2e::ReadFile(dro);
    ASSERT_GE(capture.size(), 26u);
    EXPECT_EQ(capture.substr(0, 8), "DBRAWOPL");
    EXPECT_EQ(capture.size(),
              26 + static_cast<std::uint8_t>(capture[25]) + 2 * std::size_t{e2e::LittleEndian32(capture, 12)});
    EXPECT_EQ(e2e::LittleEndian32(capture, 16), (sound.size() - 44) / 4 * 1000 / 48000) << "as long as the sound";
  }

  const std::string fifo = folder + "/fifo.dro";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::remove(wav);
  e2e::Background render(HSCRENDER_PATH, {module, wav, "--dro", fifo});
  ASSERT_TRUE(render.started());
  // The WAV is opened first: once it is there, the render waits for the FIFO's reader.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(wav)) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no WAV";
    ::usleep(10000);
  }
  render.Signal(SIGTERM);
  EXPECT_EQ(render.Wait(std::chrono::seconds(10)), 128 + SIGTERM) << render.err();
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// A render long enough to report on: a line on the person's terminal, written over in place and
// taken away at the end; nothing at all where standard error is a pipe, as for a script.
TEST(Hscrender, ShowsItsProgressOnATerminalOnly) {
  const std::string folder = e2e::OutputFolder("hscrender_progress");
  const std::string module = folder + "/module.hsc", wav = folder + "/out.wav";
  const std::vector<std::uint8_t> bytes = Module({0x00}, 1);
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const e2e::RunResult piped = e2e::RunBinary(HSCRENDER_PATH, {module, wav, "--seconds", "60"});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, "");

  // Standard error (and output) on a pseudo-terminal of 80 columns.
  e2e::TerminalRun run(HSCRENDER_PATH, {module, wav, "--seconds", "60"});
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.Wait(std::chrono::seconds(120)), 0);
  const std::string& shown = run.drawn();
  EXPECT_THAT(shown, HasSubstr("\rhscrender: "));
  EXPECT_THAT(shown, HasSubstr(" of 60.0 s, "));
  EXPECT_THAT(shown, HasSubstr("x real time, "));
  // The last thing written takes the line away; no new line is left behind.
  const std::size_t last = shown.rfind("\rhscrender: ");
  ASSERT_NE(last, std::string::npos);
  const std::size_t end = shown.find('\r', last + 1);
  ASSERT_NE(end, std::string::npos);
  std::string blank(shown.find_last_not_of(' ', end - 1) - last + 2, ' ');
  blank.front() = blank.back() = '\r';
  EXPECT_EQ(shown.substr(end), blank);
  EXPECT_EQ(shown.find('\n'), std::string::npos);
}

}  // namespace

namespace {

using hscrender::PlayAction;

// Pattern p carries note C-4 + p on every channel in rows 0 and 1.
std::vector<std::uint8_t> MarkedModule(const std::vector<std::uint8_t>& order, std::size_t patterns) {
  std::vector<std::uint8_t> module = Module(order, patterns);
  for (std::size_t p = 0; p < patterns; ++p) {
    for (std::size_t row = 0; row < 2; ++row) {
      for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
        module[hsc::PatternStart(p) + hsc::CellInPattern(row, ch)] = static_cast<std::uint8_t>(49 + p);
      }
    }
  }
  return module;
}

void WriteModule(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(HscrenderPlayView, LaysOutPositionRowSpeedAndEveryChannel) {
  hscrender::PlayView view;
  view.position = 3;
  view.pattern = 12;
  view.row = 7;
  view.speed = 16;
  view.paused = true;
  view.channels[0] = {49, 0, 15};
  view.channels[4] = {96, 127, 0};
  view.channels[8] = {1, 8, 6};
  const std::string expected =
      "hscrender  song.hsc  paused\n"
      "position 03   pattern 12   row 07   speed 16\n"
      "\n"
      "ch  note  instr  level\n"
      " 0  C-4      0   ############### 15\n"
      " 1  ---      0   ...............  -\n"
      " 2  ---      0   ...............  -\n"
      " 3  ---      0   ...............  -\n"
      " 4  B-7    127   ...............  0\n"
      " 5  ---      0   ...............  -\n"
      " 6  ---      0   ...............  -\n"
      " 7  ---      0   ...............  -\n"
      " 8  C-0      8   ######.........  6\n"
      "\n"
      "Space pause   Left/Right position   q quit\n";
  EXPECT_EQ(hscrender::ViewText(view, "song.hsc"), expected);
  view.paused = false;
  view.pattern = view.row = -1;
  EXPECT_THAT(hscrender::ViewText(view, "x"), ::testing::StartsWith("hscrender  x\nposition 03   pattern --   row --   "));
}

// The view of a real player, and where Left and Right take it.
TEST(HscrenderPlayView, FollowsThePlayerAndMovesAlongTheOrderList) {
  const std::vector<std::uint8_t> module = MarkedModule({0, 1, 2}, 3);
  vpc::HscPlayer player([](std::uint8_t, std::uint8_t) {});
  player.Start(module);
  hscrender::PlayView view = hscrender::ViewOf(player, false);
  EXPECT_EQ(view.position, 0);
  EXPECT_EQ(view.pattern, -1);
  EXPECT_EQ(view.row, -1);
  EXPECT_EQ(view.speed, 2);
  EXPECT_EQ(view.channels[5].instrument, 5) << "each channel starts with its own";
  EXPECT_EQ(view.channels[5].level, vpc::HscPlayer::kIdle);
  EXPECT_EQ(hscrender::StepPosition(player, -1), 0);

  for (int i = 0; i < 3; ++i) player.Step();  // rows 0 and 1
  view = hscrender::ViewOf(player, true);
  EXPECT_EQ(view.pattern, 0);
  EXPECT_EQ(view.row, 1);
  EXPECT_TRUE(view.paused);
  EXPECT_EQ(view.channels[5].note, 49);
  EXPECT_EQ(view.channels[5].level, 15);

  player.GoToPosition(hscrender::StepPosition(player, +1));
  EXPECT_EQ(hscrender::StepPosition(player, +1), 2) << "before its row plays, from where it goes";
  player.Step();
  view = hscrender::ViewOf(player, false);
  EXPECT_EQ(view.position, 1);
  EXPECT_EQ(view.pattern, 1);
  EXPECT_EQ(view.row, 0);
  EXPECT_EQ(view.channels[0].note, 50);
  player.GoToPosition(hscrender::StepPosition(player, -1));
  player.Step();
  EXPECT_EQ(hscrender::ViewOf(player, false).position, 0);
  player.GoToPosition(50);
  EXPECT_EQ(hscrender::StepPosition(player, +1), 0) << "after the last position, the first";
}

TEST(HscrenderPlayKeys, MapKeysToWhatTheyAskFor) {
  constexpr std::uint8_t kShift = vpc::host::kShiftBit, kCtrl = vpc::host::kCtrlBit;
  struct Case {
    const char* what;
    vpc::KeyCode key;
    std::uint8_t modifiers;
    PlayAction action;
  };
  const Case cases[] = {
      {"Space", {0x39, false}, 0, PlayAction::kPause},
      {"Left", {0x4B, true}, 0, PlayAction::kPrevious},
      {"Right", {0x4D, true}, 0, PlayAction::kNext},
      {"q", {0x10, false}, 0, PlayAction::kQuit},
      {"Q", {0x10, false}, kShift, PlayAction::kQuit},
      {"Esc", {0x01, false}, 0, PlayAction::kQuit},
      {"Ctrl+C", {0x2E, false}, kCtrl, PlayAction::kBreak},
      {"Ctrl+Z", {0x2C, false}, kCtrl, PlayAction::kSuspend},
      {"c", {0x2E, false}, 0, PlayAction::kNone},
      {"Ctrl+Q", {0x10, false}, kCtrl, PlayAction::kNone},
      {"keypad 4", {0x4B, false}, 0, PlayAction::kNone},
      {"Up", {0x48, true}, 0, PlayAction::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(hscrender::ActionOf(c.key, c.modifiers), c.action) << c.what;
}

// hscrender --play on a pseudo-terminal of 80x25 with the given SDL audio driver: what it draws,
// and the terminal's modes as it leaves them.
class PlayRun : public e2e::TerminalRun {
 public:
  PlayRun(const std::string& module, const char* audio_driver)
      : TerminalRun(HSCRENDER_PATH, {"--play", module}, {.environment = {{"SDL_AUDIODRIVER", audio_driver}}}) {}
  // Echo and line editing, as the terminal has them now.
  tcflag_t Cooked() const { return Modes().c_lflag & (ICANON | ECHO); }
};

constexpr tcflag_t kCooked = ICANON | ECHO;

TEST(HscrenderPlay, ShowsTheSongTakesKeysAndGivesTheTerminalBack) {
  const std::string folder = e2e::OutputFolder("hscrender_play");
  const std::string module = folder + "/song.hsc";
  WriteModule(module, MarkedModule({0, 1, 2}, 3));

  for (const char* quit : {"q", "\x1b"}) {  // a lone Esc quits once no sequence follows it
    SCOPED_TRACE(quit[0] == 'q' ? "q" : "Esc");
    PlayRun run(module, "dummy");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitFor("position 00   pattern 00")) << run.drawn();
    EXPECT_THAT(run.drawn(), HasSubstr("\x1b[?1049h"));  // the alternate screen
    EXPECT_THAT(run.drawn(), HasSubstr("\x1b[?25l"));    // the cursor hidden
    EXPECT_EQ(run.Cooked(), 0u) << "raw while it plays";
    run.Type("\x1b[C");  // Right
    ASSERT_TRUE(run.WaitFor("position 01   pattern 01   row ")) << run.drawn();
    const std::size_t mark = run.drawn().size();
    run.Type(" ");
    ASSERT_TRUE(run.WaitFor("song.hsc  paused", mark));
    run.Type("\x1b[D");  // Left, while paused: to row 0 of position 0, played once resumed
    run.Type(" ");
    ASSERT_TRUE(run.WaitFor("position 00   pattern 00   row ", mark));
    run.Type(quit);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(run.drawn().ends_with("\x1b[?25h\x1b[?1049l")) << "the cursor and the main screen back, last";
    EXPECT_EQ(run.Cooked(), kCooked);
  }

  // Stopping (Ctrl+Z or a SIGTSTP) gives the terminal back first and takes it over again after;
  // a terminal of another size gets the view drawn whole again.
  // On this pseudo-terminal nobody could continue it, so the stop itself is dropped.
  {
    PlayRun run(module, "dummy");
    ASSERT_TRUE(run.WaitFor("position 00"));
    for (const bool by_key : {true, false}) {
      const std::size_t mark = run.drawn().size();
      if (by_key) {
        run.Type("\x1a");
      } else {
        run.Signal(SIGTSTP);
      }
      ASSERT_TRUE(run.WaitFor("\x1b[?25h\x1b[?1049l", mark)) << "given back, by key " << by_key;
      ASSERT_TRUE(run.WaitFor("\x1b[?1049h", mark)) << "taken over again";
      ASSERT_TRUE(run.WaitFor("position 0", run.drawn().rfind("\x1b[?1049h"))) << "drawn anew";
    }
    // A new size: the screen is cleared and the view drawn again whole.
    const std::size_t mark = run.drawn().size();
    run.Signal(SIGWINCH);
    ASSERT_TRUE(run.WaitFor("\x1b[2J", mark));
    ASSERT_TRUE(run.WaitFor("position 0", run.drawn().find("\x1b[2J", mark)));
    run.Type("q");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.Cooked(), kCooked);
  }

  // A signal ends it the orderly way, with the terminal given back.
  PlayRun run(module, "dummy");
  ASSERT_TRUE(run.WaitFor("position 00"));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM);
  EXPECT_TRUE(run.drawn().ends_with("\x1b[?25h\x1b[?1049l"));
  EXPECT_EQ(run.Cooked(), kCooked);
}

TEST(HscrenderPlay, NeedsATerminalAndAnAudioDevice) {
  const std::string folder = e2e::OutputFolder("hscrender_no_play");
  const std::string module = folder + "/song.hsc";
  WriteModule(module, MarkedModule({0}, 1));

  const e2e::RunResult piped = e2e::RunBinary(HSCRENDER_PATH, {"--play", module});
  EXPECT_EQ(piped.exit_code, 2);
  EXPECT_EQ(piped.err, "hscrender: --play needs a terminal\n");
  EXPECT_EQ(piped.out, "");
  const e2e::RunResult with_file = e2e::RunBinary(HSCRENDER_PATH, {"--play", module, folder + "/out.wav"});
  EXPECT_EQ(with_file.exit_code, 2);
  EXPECT_THAT(with_file.err, HasSubstr("usage: hscrender"));

  PlayRun run(module, "none-such");
  EXPECT_EQ(run.Wait(), 1);
  EXPECT_THAT(run.drawn(), ::testing::StartsWith("hscrender: no audio device to play on: "));
  EXPECT_EQ(std::count(run.drawn().begin(), run.drawn().end(), '\n'), 1) << run.drawn();
  EXPECT_EQ(run.drawn().find("\x1b[?1049h"), std::string::npos) << "the terminal left alone";
  EXPECT_EQ(run.Cooked(), kCooked);
}

}  // namespace
