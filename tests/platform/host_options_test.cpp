/*
 * Checks the host's command-line parsing and its key scripts through ParseHostOptions,
 * ParseKeyScript and LoadKeyScript, each of which reports failure as an error string rather than
 * by throwing. Words beginning with a double dash are taken by the host, and the rest are
 * rejoined, space-separated, into the program's command tail. A lone -h or --help asks for help.
 * Key scripts hold frame:+key or frame:-key events separated by semicolons or newlines, written
 * inline or read from a file named after @, and they come back sorted by frame. Each failing case
 * checks that the message names the offending text on one printable line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/key_table.h"
#include "platform/host/keyscript.h"
#include "platform/host/options.h"

namespace vpc::host {
namespace {

using ::testing::HasSubstr;

// Thin wrapper so each case can pass a braced list of words straight to the parser.
ParsedOptions Parse(const std::vector<std::string_view>& args) { return ParseHostOptions(args); }

// Looks up a key by name for expected values; an unknown name fails the test here and yields a
// default KeyCode, so the comparison that follows fails instead of throwing.
KeyCode Key(std::string_view name) {
  const auto key = KeyByName(name);
  EXPECT_TRUE(key.has_value()) << name;
  return key.value_or(KeyCode{});
}

TEST(HostOptions, ProgramWordsKeptAndHostOptionsRemoved) {
  struct Case {
    std::vector<std::string_view> args;
    std::string tail;
  };
  // Each case pairs the raw words with the tail left once host options are removed; the program's
  // words keep their order and are joined by single spaces, so three words around two options give
  // "a b c".
  const Case cases[] = {
      {{}, ""},
      {{"--video=none", "/#"}, "/#"},
      {{"a", "--video=none", "b", "--trace=t.json", "c"}, "a b c"},
      // Only a double dash marks a host option: the program's own switches pass through.
      {{"-x", "/Y", "--max-frames=2", "-"}, "-x /Y -"},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = Parse(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.options.CommandTail(), c.tail);
  }
}

TEST(HostOptions, DashHAloneAsksForHelpAndIsTheProgramsWordElsewhere) {
  struct Case {
    std::vector<std::string_view> args;
    bool help;
    std::string tail;
  };
  // -h counts as a help request only when it is the sole word: beside anything else, even a host
  // option, it goes to the program unchanged, and the match is case-sensitive, so -H is the
  // program's.
  const Case cases[] = {
      {{"-h"}, true, ""},
      {{"--help"}, true, ""},
      {{"-h", "/#"}, false, "-h /#"},
      {{"--video=none", "-h"}, false, "-h"},
      {{"-H"}, false, "-H"},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = Parse(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.options.help, c.help) << c.args.size();
    EXPECT_EQ(parsed.options.CommandTail(), c.tail);
  }
  EXPECT_EQ(Parse({"--max-frames=0"}).options.max_frames, 0u);  // no limit at all
}

TEST(HostOptions, ValuesAndDefaults) {
  // One run sets every valued option at once; a snapshot's path may itself hold a colon, since
  // only the text before the first colon is the frame, as dir/b:c.png shows.
  const ParsedOptions parsed =
      Parse({"--video=none", "--time-of-day=12:34:56.78", "--max-frames=3", "--memory=100", "--scale=2",
             "--fullscreen", "--snapshot=5:a.png", "--snapshot=0:dir/b:c.png", "--keys=0:+Esc;10:-Esc",
             "--trace=t.json", "--wav=s.wav", "--dro=s.dro"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const HostOptions& o = parsed.options;
  EXPECT_EQ(o.video, "none");
  // The time of day is counted in hundredths of a second: 12:34:56.78 is ((12*60+34)*60+56)*100+78
  // = 4529678.
  EXPECT_EQ(o.time_of_day, ((12 * 60 + 34) * 60 + 56) * 100 + 78);
  EXPECT_EQ(o.max_frames, 3u);
  EXPECT_EQ(o.memory_kb, 100u);
  EXPECT_EQ(o.scale, 2);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_EQ(o.snapshots, (std::vector<SnapshotRequest>{{5, "a.png"}, {0, "dir/b:c.png"}}));
  EXPECT_EQ(o.keys, (std::vector<KeyEvent>{{0, Key("Esc"), true}, {10, Key("Esc"), false}}));
  EXPECT_EQ(o.trace_path, "t.json");
  EXPECT_EQ(o.wav_path, "s.wav");
  EXPECT_EQ(o.dro_path, "s.dro");
  // Headless runs default to the virtual clock and no sound.
  EXPECT_EQ(o.Clock(), ClockKind::kVirtual);
  EXPECT_FALSE(o.AudioOn());

  // With only the video mode given, a window gets the real clock, sound on and 480 KB of memory.
  const HostOptions window = Parse({"--video=window"}).options;
  EXPECT_EQ(window.Clock(), ClockKind::kReal);
  EXPECT_TRUE(window.AudioOn());
  EXPECT_EQ(window.memory_kb, 480u);
  // Explicit --clock and --audio override the headless defaults.
  const HostOptions asked = Parse({"--video=none", "--clock=real", "--audio=on"}).options;
  EXPECT_EQ(asked.Clock(), ClockKind::kReal);
  EXPECT_TRUE(asked.AudioOn());
}

TEST(HostOptions, ASecondValueNeverSilentlyWins) {
  EXPECT_THAT(Parse({"--wav=a.wav", "--wav=b.wav"}).error, HasSubstr("--wav is given twice"));
  // Repeats are refused even when another option lies between them.
  EXPECT_THAT(Parse({"--keys=1:+Esc", "--trace=t", "--keys=2:+Esc"}).error, HasSubstr("--keys is given twice"));
  // Snapshots are many by nature.
  EXPECT_TRUE(Parse({"--snapshot=1:a.png", "--snapshot=2:b.png"}).ok());
}

TEST(HostOptions, BadCommandLinesNameTheProblem) {
  struct Case {
    std::string_view arg;
    std::string_view message;
  };
  // Each case gives a message fragment to find; --max-frames refuses a sign or trailing text,
  // --memory refuses 641, and an empty value after = counts as no value.
  const Case cases[] = {
      {"--vidoe=none", "unknown option --vidoe"},
      {"--", "unknown option --"},
      {"--video", "--video needs a value"},
      {"--video=vga", "bad value 'vga' for --video"},
      {"--video=tty", "bad value 'tty' for --video (expected window, terminal or none)"},
      {"--audio=loud", "bad value 'loud' for --audio"},
      {"--clock=fast", "bad value 'fast' for --clock"},
      {"--help=yes", "--help takes no value"},
      {"--fullscreen=1", "--fullscreen takes no value"},
      {"--max-frames=-1", "bad value '-1' for --max-frames"},
      {"--max-frames=3x", "bad value '3x' for --max-frames"},
      {"--memory=641", "bad value '641' for --memory"},
      {"--scale=0", "bad value '0' for --scale"},
      {"--snapshot=a.png", "bad value 'a.png' for --snapshot"},
      {"--snapshot=3:", "bad value '3:' for --snapshot"},
      {"--time-of-day=noon", "bad value 'noon' for --time-of-day"},
      {"--keys=5:Esc", "missing + (press) or - (release)"},
      {"--keys=@/nonexistent/keys.txt", "cannot read key script /nonexistent/keys.txt"},
      {"--wav=", "--wav needs a value"},
      {"--keys=", "--keys needs a value"},
      {"--video=terminal", "--video is given twice; give it once"},
  };
  for (const Case& c : cases) {
    // Each bad word follows a program word and --video=none, so the last case becomes a repeated
    // --video and every parse must get past earlier valid words before failing.
    const ParsedOptions parsed = Parse({"word", "--video=none", c.arg});
    EXPECT_THAT(parsed.error, HasSubstr(c.message)) << c.arg;
    // Messages must stay on one line, whatever the argument held.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << c.arg;
  }
}

TEST(HostOptions, TheUsageNamesEveryFrontEnd) {
  EXPECT_THAT(Usage("prog", "A program."),
              HasSubstr("\n  --video=window|terminal|none  where the picture goes (default: a window when a\n"));
}

TEST(KeyScript, EventsInFrameOrder) {
  struct Case {
    std::string_view script;
    std::vector<KeyEvent> events;
  };
  // Events are sorted by frame, so 10:-PgDn;3:+PgDn comes back as frame 3 then frame 10; spaces,
  // empty entries and newlines between events are skipped, and an empty script gives no events.
  const Case cases[] = {
      {"0:+Esc", {{0, Key("Esc"), true}}},
      {"10:-PgDn;3:+PgDn", {{3, Key("PgDn"), true}, {10, Key("PgDn"), false}}},
      // Events of one frame keep the script's order; names are case-insensitive.
      {"5:+ctrl;5:+break;2:+a", {{2, Key("A"), true}, {5, Key("Ctrl"), true}, {5, Key("Break"), true}}},
      {" 1:+Space ; ;\n2:-Space\n\n", {{1, Key("Space"), true}, {2, Key("Space"), false}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const KeyScript script = ParseKeyScript(c.script);
    ASSERT_TRUE(script.ok()) << script.error;
    EXPECT_EQ(script.events, c.events) << c.script;
  }
}

TEST(KeyScript, BadEventsAreRefused) {
  struct Case {
    std::string_view script;
    std::string_view message;
  };
  // Frame numbers must be plain non-negative digits; a key error quotes the whole event, and in a
  // multi-line script it gives the line, counted from 1.
  const Case cases[] = {
      {"x:+Esc", "bad frame number 'x'"},
      {":+Esc", "bad frame number ''"},
      {"-1:+Esc", "bad frame number '-1'"},
      {"1+Esc", "no ':'"},
      {"1:Esc", "missing + (press) or - (release)"},
      {"1:+", "unknown key ''"},
      {"0:+Esc;1:+Esc2", "key event '1:+Esc2': unknown key 'Esc2'"},
      {"0:+Esc\n1:+Esc\n2:*Esc\n", "on line 3: missing +"},
  };
  for (const Case& c : cases) {
    const KeyScript script = ParseKeyScript(c.script);
    EXPECT_THAT(script.error, HasSubstr(c.message)) << c.script;
    // A failed parse keeps no partial events, even when earlier events were valid.
    EXPECT_TRUE(script.events.empty());
  }
}

TEST(KeyScript, FromAFileOneEventALine) {
  // The process id keeps the name apart from other test processes sharing the temporary folder.
  const std::string path = testing::TempDir() + "host_keys_" + std::to_string(::getpid()) + ".txt";
  // Lines may end in CR LF and blank lines are skipped; events in a file need no semicolons.
  std::ofstream(path) << "70:+PgDn\r\n\n95:-PgDn\n200:+Esc\n";
  const KeyScript script = LoadKeyScript("@" + path);
  ASSERT_TRUE(script.ok()) << script.error;
  EXPECT_EQ(script.events,
            (std::vector<KeyEvent>{{70, Key("PgDn"), true}, {95, Key("PgDn"), false}, {200, Key("Esc"), true}}));

  // Rewrites the same file with a sign-less second event: the error gives the path, the event and
  // its line.
  std::ofstream(path) << "70:+PgDn\n95:PgDn\n";
  EXPECT_THAT(LoadKeyScript("@" + path).error, HasSubstr(path + ": key event '95:PgDn' on line 2"));
}

// What is no key script is refused with the reason, without reading more than a script can hold.
TEST(KeyScript, AFileThatIsNoScriptIsRefused) {
  const std::string folder = testing::TempDir();
  const std::string huge = folder + "host_keys_huge_" + std::to_string(::getpid()) + ".txt";
  std::ofstream(huge) << "0:+Esc\n";
  // Grows the file to one byte past kMaxKeyScriptBytes, so its size alone must get it refused.
  std::filesystem::resize_file(huge, kMaxKeyScriptBytes + 1);
  struct Case {
    std::string argument;
    std::string message;
  };
  // A folder, an endless device and an oversized file are each refused with a reason, and a
  // missing path gives the system's error text.
  const Case cases[] = {
      {"@" + folder, "cannot read key script " + folder + ": is a directory"},
      {"@/dev/zero", "cannot read key script /dev/zero: larger than 16777216 bytes; no key script is that large"},
      {"@" + huge, "larger than 16777216 bytes"},
      {"@/nonexistent/keys.txt", "cannot read key script /nonexistent/keys.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    const KeyScript script = LoadKeyScript(c.argument);
    EXPECT_THAT(script.error, HasSubstr(c.message)) << c.argument;
    EXPECT_TRUE(script.events.empty());
  }
  std::filesystem::remove(huge);
}

// Text from the command line or a script file that would garble the terminal (a CR, a newline,
// an escape sequence, a byte-order mark) shows by its code, and the message stays one line.
TEST(HostOptions, WhatGarblesTheTerminalShowsEscaped) {
  const std::string path = testing::TempDir() + "host_keys_bom_" + std::to_string(::getpid()) + ".txt";
  // The file starts with three bytes before its only event; the loader shows them as U+FEFF, and
  // they then spoil the frame number.
  std::ofstream(path) << "\xef\xbb\xbf" "0:+Esc\n";
  struct Case {
    std::string arg;
    std::string message;
  };
  // A control byte appears as \x with two upper-case hex digits, so a CR becomes \x0D.
  const Case cases[] = {
      {"--video=none\r", "bad value 'none\\x0D' for --video"},
      {"--audio=\x1b[2J\x1b[Hon", "bad value '\\x1B[2J\\x1B[Hon' for --audio"},
      {"--vid\neo=none", "unknown option --vid\\x0Aeo"},
      {"--keys=5:+Esc\r\x1b[1A", "unknown key 'Esc\\x0D\\x1B[1A'"},
      {"--keys=@" + path, "key event 'U+FEFF0:+Esc' on line 1: bad frame number 'U+FEFF0'"},
      {"--keys=@/no/such\nplace", "cannot read key script /no/such\\x0Aplace"},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = Parse({c.arg});
    EXPECT_THAT(parsed.error, HasSubstr(c.message)) << testing::PrintToString(c.arg);
    // Every byte of the message has to be printable ASCII, 0x20 up to 0x7E.
    for (const char byte : parsed.error) EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << parsed.error;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace vpc::host
