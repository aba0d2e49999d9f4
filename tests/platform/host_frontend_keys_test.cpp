// Keys from the host: the key table, SDL scancodes and terminal byte sequences to PC keys, and
// the releases the session makes up for the keys a front end cannot report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/hotkeys.h"
#include "platform/host/key_table.h"
#include "platform/host/session.h"
#include "platform/host/terminal/terminal_keys.h"
#include "platform/host/window/window_keys.h"
#include "tests/platform/host_testing.h"

namespace vpc::host {
namespace {

using Kind = TermEvent::Kind;

constexpr KeyCode kUp{0x48, true};
constexpr KeyCode kDown{0x50, true};
constexpr KeyCode kEscKey{0x01, false};
constexpr KeyCode kCtrlKey{0x1D, false};
constexpr KeyCode kCKey{0x2E, false};
constexpr Nanos kMs = 1'000'000;

TEST(KeyTable, NamesAsScriptsSpellThem) {
  EXPECT_EQ(KeyByName("pgdn"), (KeyCode{0x51, true}));
  EXPECT_EQ(KeyByName("Z"), (KeyCode{0x2C, false}));
  EXPECT_EQ(KeyByName("0"), (KeyCode{0x0B, false}));
  EXPECT_EQ(KeyByName("F10"), (KeyCode{0x44, false}));
  EXPECT_EQ(KeyByName("f12"), (KeyCode{0x58, false}));
  EXPECT_EQ(KeyByName("ESCAPE"), kEscKey);
  EXPECT_EQ(KeyByName("Pause"), kPauseBreakKey);
  EXPECT_FALSE(KeyByName("F13").has_value());
  EXPECT_FALSE(KeyByName("F01").has_value());
  EXPECT_FALSE(KeyByName("Hyper").has_value());
  EXPECT_FALSE(KeyByName("").has_value());
  // Every name the usage text promises.
  for (const char* name : {"Esc", "Up", "Down", "PgUp", "PgDn", "Left", "Right", "Home", "End", "Enter", "Space",
                           "Tab", "A", "M", "Z", "0", "9", "F1", "F12", "Ctrl", "Alt", "Shift", "Break"}) {
    EXPECT_TRUE(KeyByName(name).has_value()) << name;
  }
}

// A spelling that two rows give to different keys would leave one of them out of reach.
TEST(KeyTable, EverySpellingStandsForOneKey) {
  std::map<std::string, KeyCode> seen;
  auto check = [&](const std::string& spelling, KeyCode key) {
    const auto [it, fresh] = seen.emplace(spelling, key);
    EXPECT_TRUE(fresh || it->second == key) << spelling;
  };
  for (const KeyRow& row : KeyTable()) {
    std::string name(row.name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!row.name.empty()) check("name " + name, row.key);
    if (row.scancode != 0) check("scancode " + std::to_string(row.scancode), row.key);
    if (row.kitty != 0) check("kitty " + std::to_string(row.kitty), row.key);
    if (row.final != 0) check(std::string("final ") + row.final, row.key);
    if (row.tilde != 0) check("tilde " + std::to_string(row.tilde), row.key);
    if (row.plain != 0) check(std::string("char ") + row.plain, row.key);
    if (row.shifted != 0 && row.shifted != row.plain) check(std::string("char ") + row.shifted, row.key);
  }
  // The left-hand modifier keys are the ones a classic terminal's modifiers press.
  EXPECT_EQ(ModifierKey(kCtrlBit), kCtrlKey);
  EXPECT_EQ(ModifierKey(kShiftBit), (KeyCode{0x2A, false}));
  EXPECT_EQ(ModifierKey(kAltBit), (KeyCode{0x38, false}));
  EXPECT_EQ(ModifierOf({0x1D, true}), kCtrlBit);
  EXPECT_EQ(ModifierOf(kUp), 0);
}

TEST(WindowKeys, ScancodesBecomeSetOneCodesWithE0ForTheGreyKeys) {
  struct Case {
    SDL_Scancode scancode;
    KeyCode key;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01, false}},    {SDL_SCANCODE_A, {0x1E, false}},
      {SDL_SCANCODE_Z, {0x2C, false}},         {SDL_SCANCODE_1, {0x02, false}},
      {SDL_SCANCODE_0, {0x0B, false}},         {SDL_SCANCODE_RETURN, {0x1C, false}},
      {SDL_SCANCODE_LCTRL, {0x1D, false}},     {SDL_SCANCODE_RCTRL, {0x1D, true}},
      {SDL_SCANCODE_LALT, {0x38, false}},      {SDL_SCANCODE_RALT, {0x38, true}},
      {SDL_SCANCODE_LSHIFT, {0x2A, false}},    {SDL_SCANCODE_RSHIFT, {0x36, false}},
      {SDL_SCANCODE_F1, {0x3B, false}},        {SDL_SCANCODE_F10, {0x44, false}},
      {SDL_SCANCODE_F11, {0x57, false}},       {SDL_SCANCODE_F12, {0x58, false}},
      {SDL_SCANCODE_UP, {0x48, true}},         {SDL_SCANCODE_DOWN, {0x50, true}},
      {SDL_SCANCODE_LEFT, {0x4B, true}},       {SDL_SCANCODE_RIGHT, {0x4D, true}},
      {SDL_SCANCODE_PAGEUP, {0x49, true}},     {SDL_SCANCODE_PAGEDOWN, {0x51, true}},
      {SDL_SCANCODE_HOME, {0x47, true}},       {SDL_SCANCODE_END, {0x4F, true}},
      {SDL_SCANCODE_INSERT, {0x52, true}},     {SDL_SCANCODE_DELETE, {0x53, true}},
      {SDL_SCANCODE_KP_ENTER, {0x1C, true}},   {SDL_SCANCODE_KP_DIVIDE, {0x35, true}},
      {SDL_SCANCODE_KP_8, {0x48, false}},      {SDL_SCANCODE_KP_3, {0x51, false}},
      {SDL_SCANCODE_PAUSE, kPauseBreakKey},    {SDL_SCANCODE_SPACE, {0x39, false}},
      {SDL_SCANCODE_GRAVE, {0x29, false}},     {SDL_SCANCODE_NONUSHASH, {0x2B, false}},
  };
  for (const Case& c : cases) {
    const std::optional<KeyCode> key = KeyByScancode(c.scancode);
    ASSERT_TRUE(key.has_value()) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(*key, c.key) << SDL_GetScancodeName(c.scancode);
  }
  EXPECT_FALSE(KeyByScancode(SDL_SCANCODE_MUTE).has_value());
  EXPECT_FALSE(KeyByScancode(SDL_SCANCODE_UNKNOWN).has_value());
}

SDL_KeyboardEvent SdlKey(Uint32 type, SDL_Scancode scancode, Uint8 repeat = 0, Uint16 mod = KMOD_NONE) {
  SDL_KeyboardEvent event{};
  event.type = type;
  event.keysym.scancode = scancode;
  event.keysym.mod = mod;
  event.repeat = repeat;
  return event;
}

TEST(WindowKeys, RepeatsAndTheWindowsOwnAltEnterStayAwayFromThePc) {
  WindowKeys window;
  FrontEndInput input;
  EXPECT_FALSE(window.Handle(SdlKey(SDL_KEYDOWN, SDL_SCANCODE_DOWN), input));
  EXPECT_FALSE(window.Handle(SdlKey(SDL_KEYDOWN, SDL_SCANCODE_DOWN, 1), input));  // SDL's repeat
  EXPECT_FALSE(window.Handle(SdlKey(SDL_KEYUP, SDL_SCANCODE_DOWN), input));
  EXPECT_TRUE(window.Handle(SdlKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, KMOD_LALT), input));
  EXPECT_FALSE(window.Handle(SdlKey(SDL_KEYUP, SDL_SCANCODE_RETURN), input));
  EXPECT_FALSE(window.Handle(SdlKey(SDL_KEYDOWN, SDL_SCANCODE_MUTE), input));  // no PC key
  EXPECT_THAT(input.keys,
              testing::ElementsAre(InputKey{InputKey::Kind::kDown, kDown}, InputKey{InputKey::Kind::kUp, kDown}));
  EXPECT_TRUE(input.actions.empty());
}

constexpr KeyCode kF5{0x3F, false};
constexpr KeyCode kF7{0x41, false};

TEST(WindowKeys, TheHostsKeysBecomeActionsAndNeitherTheyNorTheirReleasesReachThePc) {
  using A = HostAction;
  struct Case {
    SDL_Scancode scancode;
    Uint16 mod;
    std::optional<HostAction> action;  // nothing: the program's key
  };
  const Case cases[] = {
      {SDL_SCANCODE_F5, KMOD_LCTRL, A::kScreenshot},
      {SDL_SCANCODE_F6, KMOD_RCTRL, A::kRecord},
      {SDL_SCANCODE_F7, KMOD_LCTRL, A::kPause},
      {SDL_SCANCODE_F8, KMOD_LCTRL | KMOD_LSHIFT, A::kMute},
      {SDL_SCANCODE_F9, KMOD_LCTRL, A::kVolumeDown},
      {SDL_SCANCODE_F10, KMOD_LCTRL, A::kVolumeUp},
      {SDL_SCANCODE_PAUSE, KMOD_NONE, A::kPause},
      {SDL_SCANCODE_PAUSE, KMOD_LCTRL, std::nullopt},           // Ctrl-Break
      {SDL_SCANCODE_F5, KMOD_NONE, std::nullopt},               // F5 alone
      {SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LALT, std::nullopt},  // Ctrl+Alt switches consoles
      {SDL_SCANCODE_F11, KMOD_LCTRL, std::nullopt},
      {SDL_SCANCODE_5, KMOD_LCTRL, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SDL_GetScancodeName(c.scancode)) + " mod " + std::to_string(c.mod));
    WindowKeys window;
    FrontEndInput input;
    EXPECT_FALSE(window.Handle(SdlKey(SDL_KEYDOWN, c.scancode, 0, c.mod), input));
    window.Handle(SdlKey(SDL_KEYDOWN, c.scancode, 1, c.mod), input);  // held: SDL repeats it
    window.Handle(SdlKey(SDL_KEYUP, c.scancode), input);              // the modifier may be up by now
    const KeyCode key = KeyByScancode(c.scancode).value_or(KeyCode{});
    if (c.action) {
      EXPECT_TRUE(input.keys.empty());
      const std::size_t times = RepeatsWhenHeld(*c.action) ? 2 : 1;  // a volume step repeats
      EXPECT_EQ(input.actions, std::vector<HostAction>(times, *c.action));
    } else {
      EXPECT_THAT(input.keys,
                  testing::ElementsAre(InputKey{InputKey::Kind::kDown, key}, InputKey{InputKey::Kind::kUp, key}));
      EXPECT_TRUE(input.actions.empty());
    }
  }

  // The Ctrl held for a host key is the person's, down and up as pressed; the F-key comes up
  // unseen even after Ctrl, and the same F-key pressed alone afterwards is the program's again.
  WindowKeys window;
  FrontEndInput input;
  window.Handle(SdlKey(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, 0, KMOD_LCTRL), input);
  window.Handle(SdlKey(SDL_KEYDOWN, SDL_SCANCODE_F7, 0, KMOD_LCTRL), input);
  window.Handle(SdlKey(SDL_KEYUP, SDL_SCANCODE_LCTRL), input);
  window.Handle(SdlKey(SDL_KEYUP, SDL_SCANCODE_F7), input);
  window.Handle(SdlKey(SDL_KEYDOWN, SDL_SCANCODE_F7), input);
  window.Handle(SdlKey(SDL_KEYUP, SDL_SCANCODE_F7), input);
  using K = InputKey::Kind;
  EXPECT_THAT(input.keys, testing::ElementsAre(InputKey{K::kDown, kCtrlKey}, InputKey{K::kUp, kCtrlKey},
                                               InputKey{K::kDown, kF7}, InputKey{K::kUp, kF7}));
  EXPECT_THAT(input.actions, testing::ElementsAre(HostAction::kPause));
}

std::vector<TermEvent> Decode(std::string_view bytes) {
  TerminalInput input;
  std::vector<TermEvent> events;
  input.Feed(bytes, events);
  return events;
}

TermEvent Key(KeyCode key, std::uint8_t modifiers = 0, Kind kind = Kind::kPress) {
  TermEvent e;
  e.kind = kind;
  e.key = key;
  e.modifiers = modifiers;
  return e;
}

TEST(TerminalInput, ByteSequencesBecomeKeys) {
  struct Case {
    std::string bytes;
    TermEvent event;
  };
  const Case cases[] = {
      // Classic sequences, as xterm-like terminals and tmux send them.
      {"\x1b[A", Key(kUp)},
      {"\x1bOB", Key(kDown)},
      {"\x1b[1;5B", Key(kDown, kCtrlBit)},
      {"\x1b[5~", Key({0x49, true})},
      {"\x1b[6~", Key({0x51, true})},
      {"\x1b[6;2~", Key({0x51, true}, kShiftBit)},
      {"\x1b[H", Key({0x47, true})},
      {"\x1b[4~", Key({0x4F, true})},
      {"\x1bOP", Key({0x3B, false})},
      {"\x1b[24~", Key({0x58, false})},
      {"\r", Key({0x1C, false})},
      {"\t", Key({0x0F, false})},
      {"\x7f", Key({0x0E, false})},
      {" ", Key({0x39, false})},
      {"q", Key({0x10, false})},
      {"Q", Key({0x10, false}, kShiftBit)},
      {"!", Key({0x02, false}, kShiftBit)},
      {"/", Key({0x35, false})},
      {"\x03", Key(kCKey, kCtrlBit)},
      {"\x1bx", Key({0x2D, false}, kAltBit)},
      {"\n", Key({0x1C, false})},
      {"\x08", Key({0x0E, false})},
      {std::string("\0", 1), Key({0x39, false}, kCtrlBit)},
      {"\x1c", Key({0x2B, false}, kCtrlBit)},
      {"\x1b[Z", Key({0x0F, false}, kShiftBit)},
      {"\x1bOM", Key({0x1C, true})},
      {"\x1b[E", Key({0x4C, false})},
      // The kitty keyboard protocol: presses, repeats and releases.
      {"\x1b[27u", Key(kEscKey)},
      {"\x1b[27;1:3u", Key(kEscKey, 0, Kind::kRelease)},
      {"\x1b[97;1:2u", Key({0x1E, false}, 0, Kind::kRepeat)},
      {"\x1b[99;5u", Key(kCKey, kCtrlBit)},
      {"\x1b[57442;5u", Key(kCtrlKey, kCtrlBit)},
      {"\x1b[57448;5:3u", Key({0x1D, true}, kCtrlBit, Kind::kRelease)},
      {"\x1b[13u", Key({0x1C, false})},
      {"\x1b[1;1:3A", Key(kUp, 0, Kind::kRelease)},
      {"\x1b[6;1:3~", Key({0x51, true}, 0, Kind::kRelease)},
      {"\x1b[57414u", Key({0x1C, true})},
      {"\x1b[57417u", Key({0x4B, false})},  // keypad 4, Num Lock off
      {"\x1b[57363u", Key({0x5D, true})},
      // xterm's modifyOtherKeys form.
      {"\x1b[27;5;99~", Key(kCKey, kCtrlBit)},
      // F-keys with Ctrl: xterm and its kin, the kitty protocol's release, rxvt.
      {"\x1b[15;5~", Key(kF5, kCtrlBit)},
      {"\x1b[21;5~", Key({0x44, false}, kCtrlBit)},
      {"\x1b[18;5:3~", Key(kF7, kCtrlBit, Kind::kRelease)},
      {"\x1b[15^", Key(kF5, kCtrlBit)},
      {"\x1b[18@", Key(kF7, kCtrlBit | kShiftBit)},
      {"\x1b[57362u", Key(kPauseBreakKey)},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Decode(c.bytes), testing::ElementsAre(c.event)) << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalInput, AnswersSplitSequencesAndStrayBytes) {
  TermEvent flags;
  flags.kind = Kind::kKeyboardFlags;
  flags.flags = 11;
  EXPECT_THAT(Decode("\x1b[?11u"), testing::ElementsAre(flags));
  TermEvent attributes;
  attributes.kind = Kind::kDeviceAttributes;
  EXPECT_THAT(Decode("\x1b[?62;22c"), testing::ElementsAre(attributes));

  // Several keys in one read, in order.
  EXPECT_THAT(Decode("\x1b[Bq\x1b[A"), testing::ElementsAre(Key(kDown), Key({0x10, false}), Key(kUp)));
  // A character no PC key types is passed over.
  EXPECT_THAT(Decode("\xc3\xa9q"), testing::ElementsAre(Key({0x10, false})));

  // A sequence split across reads waits for its end; a lone Esc is the key once input is idle.
  TerminalInput input;
  std::vector<TermEvent> events;
  input.Feed("\x1b[", events);
  EXPECT_TRUE(events.empty());
  input.Feed("1;5", events);
  EXPECT_TRUE(events.empty());
  input.Feed("A", events);
  EXPECT_THAT(events, testing::ElementsAre(Key(kUp, kCtrlBit)));
  events.clear();
  input.Feed("\x1b", events);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(input.waiting());
  input.Idle(events);
  EXPECT_THAT(events, testing::ElementsAre(Key(kEscKey)));
  EXPECT_FALSE(input.waiting());
}

// A sequence with no end (a stuck key, a broken terminal, bytes pasted in) keeps no more than a
// sequence's worth waiting, however long it runs, and the keys after it still come.
TEST(TerminalInput, ASequenceThatNeverEndsIsDroppedAndTheKeysAfterItCome) {
  const std::string parameters(1 << 20, '1');
  // Read by read, as the front end reads: the sequence is dropped up to its final byte.
  TerminalInput input;
  std::vector<TermEvent> events;
  input.Feed("\x1b[", events);
  std::size_t most = 0;
  for (std::size_t at = 0; at < parameters.size(); at += 256) {
    input.Feed(std::string_view(parameters).substr(at, 256), events);
    most = std::max(most, input.pending());
  }
  EXPECT_LE(most, TerminalInput::kMaxSequence);
  EXPECT_TRUE(events.empty());
  input.Feed(";5Aq", events);
  EXPECT_THAT(events, testing::ElementsAre(Key({0x10, false})));
  EXPECT_EQ(input.pending(), 0u);

  // In one read, broken off by the next sequence: that one is decoded.
  EXPECT_THAT(Decode("\x1b[" + parameters + "\x1b[Bq"), testing::ElementsAre(Key(kDown), Key({0x10, false})));
  // Given up while idle: the next byte is a key again.
  events.clear();
  input.Feed("\x1b[" + parameters.substr(0, 1000), events);
  EXPECT_TRUE(input.waiting());
  input.Idle(events);
  EXPECT_FALSE(input.waiting());
  input.Feed("5", events);
  EXPECT_THAT(events, testing::ElementsAre(Key({0x06, false})));
  // A long sequence within the bound is still a key.
  EXPECT_THAT(Decode("\x1b[" + std::string(200, '0') + "1;5A"), testing::ElementsAre(Key(kUp, kCtrlBit)));
}

// The scan code bytes the keyboard has sent by `now`.
std::vector<std::uint8_t> Sent(KeyboardController& keyboard, Nanos now) {
  std::vector<std::uint8_t> bytes;
  for (Nanos t = 0; t <= now; t += KeyboardController::kByteGap) {
    if (keyboard.HandleEvent(t)) bytes.push_back(keyboard.ReadData(t));
  }
  return bytes;
}

// A front end's keys through the session's relay onto a keyboard, a frame at a time.
struct Relayed {
  FakeMachine machine;
  KeyRelay relay;
  TerminalKeys terminal;
  std::vector<HostAction> actions;  // the host's, from the terminal events so far

  void Frame(Nanos now, const std::vector<InputKey>& keys = {}) { relay.Frame(keys, now, machine); }
  // A frame with the keys of terminal events; true when they asked twice to break off.
  bool Terminal(Nanos now, const std::vector<TermEvent>& events) {
    FrontEndInput input;
    bool twice = false;
    for (const TermEvent& event : events) {
      twice = terminal.Handle(event, now, input) == TerminalKeys::Request::kBreakOff || twice;
    }
    Frame(now, input.keys);
    actions.insert(actions.end(), input.actions.begin(), input.actions.end());
    return twice;
  }
  // The same from the bytes a terminal sends.
  void Typed(Nanos now, std::string_view bytes) { Terminal(now, Decode(bytes)); }
  bool IsDown(KeyCode key) const { return machine.keyboard.IsDown(key); }
};

TEST(KeyRelay, ATapWithinAFrameLastsUntilTheNextAndLosingTheKeyboardLetsGoOfAll) {
  using K = InputKey::Kind;
  Relayed r;
  r.Frame(0, {{K::kDown, kEscKey}, {K::kUp, kEscKey}});
  EXPECT_TRUE(r.IsDown(kEscKey));  // a program looking once a frame sees the tap
  r.Frame(14 * kMs);
  EXPECT_FALSE(r.IsDown(kEscKey));

  // A release in a later frame than the press comes at once.
  r.Frame(20 * kMs, {{K::kDown, kUp}});
  r.Frame(30 * kMs, {{K::kUp, kUp}});
  EXPECT_FALSE(r.IsDown(kUp));

  r.Frame(40 * kMs, {{K::kDown, kUp}, {K::kDown, kCtrlKey}, {K::kPressed, kDown}});
  r.Frame(50 * kMs, {{K::kAllUp, {}}});
  EXPECT_FALSE(r.IsDown(kUp));
  EXPECT_FALSE(r.IsDown(kCtrlKey));
  EXPECT_FALSE(r.IsDown(kDown));
}

// A program that keeps a table of the keys held from every byte the keyboard sends, taken as it
// enters the output buffer, and looks at the table once a frame, just before the next retrace.
struct FrameLooker {
  std::array<bool, 128> held{};

  // Takes the bytes up to the look of frame `frame` and says whether `key` is held then.
  bool Look(KeyboardController& keyboard, std::uint64_t frame, KeyCode key) {
    const Nanos look = RetraceStart(frame + 1);
    for (Nanos t = keyboard.NextEventTime(); t <= look; t = keyboard.NextEventTime()) {
      if (!keyboard.HandleEvent(t)) continue;
      const std::uint8_t byte = keyboard.ReadData(t);
      held[byte & 0x7F] = (byte & kBreakCodeBit) == 0;
    }
    return held[key.code];
  }
};

// A classic terminal's presses of the Down key at the given times, delivered at the frames of
// the vertical retrace as the session takes the terminal's input; what a program that looks at
// its keys once a frame sees of the key: one entry a frame, true where Down was down.
std::vector<bool> FramesDown(const std::vector<Nanos>& presses, Nanos until) {
  Relayed r;
  FrameLooker program;
  std::vector<bool> frames;
  std::size_t next = 0;
  for (std::uint64_t frame = 0;; ++frame) {
    const Nanos now = RetraceEnd(frame);
    if (now > until) break;
    std::vector<TermEvent> events;
    for (; next < presses.size() && presses[next] <= now; ++next) events.push_back(Key(kDown));
    r.Terminal(now, events);
    frames.push_back(program.Look(r.machine.keyboard, frame, kDown));
  }
  return frames;
}

int CountDown(const std::vector<bool>& frames) {
  return static_cast<int>(std::count(frames.begin(), frames.end(), true));
}

// The presses a terminal sends for a key held from `from` for `held`: one at once, then, after
// its repeat delay, one every `gap`.
std::vector<Nanos> HeldKey(Nanos from, Nanos held, Nanos delay, Nanos gap) {
  std::vector<Nanos> presses = {from};
  for (Nanos t = from + delay; t <= from + held; t += gap) presses.push_back(t);
  return presses;
}

TEST(KeyRelay, AClassicTapIsDownForOneFrameAndAHeldKeyUntilShortlyAfterItsLastRepeat) {
  // A tap, wherever it falls in the frame, and taps a person makes one after another.
  for (const Nanos at : {Nanos{3 * kMs}, Nanos{10 * kMs}, Nanos{500 * kMs}}) {
    EXPECT_EQ(CountDown(FramesDown({at}, 2000 * kMs)), 1) << at;
  }
  EXPECT_EQ(CountDown(FramesDown({100 * kMs, 400 * kMs, 650 * kMs}, 2000 * kMs)), 3);
  EXPECT_EQ(CountDown(FramesDown({100 * kMs, 220 * kMs}, 2000 * kMs)), 2);
  // Taps in quick succession, sooner after each other than a terminal's first repeat: each is
  // a tap, one frame down.
  for (const Nanos gap : {Nanos{100 * kMs}, Nanos{60 * kMs}, Nanos{40 * kMs}}) {
    std::vector<Nanos> taps;
    for (int tap = 0; tap < 5; ++tap) taps.push_back(100 * kMs + tap * gap);
    EXPECT_EQ(CountDown(FramesDown(taps, 2000 * kMs)), 5) << gap;
  }

  // Held for a second, with the repeat delays and rates terminals use: down for the first
  // press's frame, and from the second repeat on in every frame until the last repeat; up
  // again within a tenth of a second of it.
  struct Case {
    Nanos delay, gap;
  };
  for (const Case c : {Case{250 * kMs, 25 * kMs}, Case{500 * kMs, 33 * kMs}, Case{600 * kMs, 50 * kMs},
                       Case{660 * kMs, 40 * kMs}, Case{300 * kMs, 80 * kMs}}) {
    const Nanos start = 100 * kMs;
    const std::vector<Nanos> presses = HeldKey(start, 1000 * kMs, c.delay, c.gap);
    const std::vector<bool> frames = FramesDown(presses, 2000 * kMs);
    const Nanos last = presses.back();
    std::vector<std::uint64_t> down_frames;
    for (std::uint64_t f = 0; f < frames.size(); ++f) {
      if (frames[f]) down_frames.push_back(f);
    }
    ASSERT_GE(down_frames.size(), 2u);
    std::uint64_t first = 0;
    while (RetraceEnd(first) < start) ++first;
    EXPECT_EQ(down_frames[0], first) << c.gap;                        // the frame of the first press ...
    EXPECT_GE(RetraceEnd(down_frames[1]), start + c.delay) << c.gap;  // ... alone until the first repeat
    std::uint64_t second_repeat = 0;
    while (RetraceEnd(second_repeat) < presses[2]) ++second_repeat;
    for (std::uint64_t f = second_repeat; RetraceEnd(f) <= last; ++f) {
      EXPECT_TRUE(frames[f]) << c.gap << " frame " << f;
    }
    EXPECT_GE(RetraceEnd(down_frames.back()), last) << c.gap;
    EXPECT_LT(RetraceEnd(down_frames.back()), last + 100 * kMs) << c.gap;
  }

  // A held key whose repeats come late once (a busy terminal, a remote link) is held again from
  // the repeat after.
  std::vector<Nanos> late = HeldKey(100 * kMs, 700 * kMs, 500 * kMs, 30 * kMs);
  for (Nanos t = late.back() + 150 * kMs; t <= 1300 * kMs; t += 30 * kMs) late.push_back(t);
  const std::vector<bool> frames = FramesDown(late, 2000 * kMs);
  std::uint64_t f = 0;
  while (RetraceEnd(f) < late.back() - 300 * kMs) ++f;
  for (; RetraceEnd(f) <= late.back(); ++f) EXPECT_TRUE(frames[f]) << "frame " << f;
}

// A paste of letters, then Esc: the keyboard sends a byte a millisecond at most, so the bytes
// wait in its controller. However many wait before it, each key stays down for a frame as a
// program that looks at its keys once a frame sees it, from the window (each key pressed and
// let go of) and from a classic terminal (presses only, the lone Esc byte taken as the Esc key
// a little later) alike.
TEST(KeyRelay, AKeyPressedAfterABurstIsDownForAFrameHoweverManyKeysWait) {
  using K = InputKey::Kind;
  for (const bool terminal : {false, true}) {
    for (const int letters : {20, 100}) {
      for (const std::uint64_t esc_after : {0u, 1u, 2u, 3u}) {
        if (terminal && esc_after == 0) continue;
        SCOPED_TRACE(testing::Message() << (terminal ? "terminal, " : "window, ") << letters << " letters, Esc "
                                        << esc_after << " frames after");
        Relayed r;
        FrameLooker program;
        std::string typed;
        for (int i = 0; i < letters; ++i) typed += static_cast<char>('a' + i % 26);
        std::vector<InputKey> window;
        for (const char c : typed) {
          const KeyCode key = KeyByCharacter(c).value_or(TypedKey{}).key;
          window.push_back({K::kDown, key});
          window.push_back({K::kUp, key});
        }
        const std::uint64_t paste = 10;
        bool esc_seen = false;
        for (std::uint64_t frame = paste; frame < paste + 500 && !esc_seen; ++frame) {
          const Nanos now = RetraceEnd(frame);
          if (terminal) {
            std::vector<TermEvent> events;
            if (frame == paste) events = Decode(typed);
            if (frame == paste + esc_after) events.push_back(Key(kEscKey));
            r.Terminal(now, events);
          } else {
            std::vector<InputKey> keys;
            if (frame == paste) keys = window;
            if (frame == paste + esc_after) {
              keys.push_back({K::kDown, kEscKey});
              keys.push_back({K::kUp, kEscKey});
            }
            r.Frame(now, keys);
          }
          esc_seen = program.Look(r.machine.keyboard, frame, kEscKey);
        }
        EXPECT_TRUE(esc_seen);
      }
    }
  }
}

TEST(KeyRelay, TypingAnotherKeyEndsTheHoldOfTheKeyBefore) {
  Relayed r;
  Nanos t = 0;
  for (int repeat = 0; repeat < 5; ++repeat, t += 30 * kMs) r.Terminal(t, {Key(kDown, kCtrlBit)});
  EXPECT_TRUE(r.IsDown(kDown));
  EXPECT_TRUE(r.IsDown(kCtrlKey));
  r.Terminal(t, {Key(kEscKey)});
  EXPECT_FALSE(r.IsDown(kDown));
  EXPECT_FALSE(r.IsDown(kCtrlKey));  // the modifier that came with it, after it
  EXPECT_TRUE(r.IsDown(kEscKey));
  r.Frame(t + 14 * kMs);
  EXPECT_FALSE(r.IsDown(kEscKey));
  // The same modifier with another key stays down.
  for (int repeat = 0; repeat < 3; ++repeat, t += 30 * kMs) r.Terminal(t, {Key(kDown, kCtrlBit)});
  r.Terminal(t, {Key(kUp, kCtrlBit)});
  EXPECT_FALSE(r.IsDown(kDown));
  EXPECT_TRUE(r.IsDown(kCtrlKey));
  EXPECT_TRUE(r.IsDown(kUp));
  // Keys typed within one frame's input are each down for that frame.
  t += 500 * kMs;
  r.Terminal(t, {Key(kDown), Key(kEscKey)});
  EXPECT_TRUE(r.IsDown(kDown));
  EXPECT_TRUE(r.IsDown(kEscKey));
  r.Frame(t + 14 * kMs);
  EXPECT_FALSE(r.IsDown(kDown));
  EXPECT_FALSE(r.IsDown(kEscKey));
}

TEST(KeyRelay, AClassicKeyWithModifiersIsPressedInsideThem) {
  Relayed r;
  r.Terminal(0, {Key(kUp, kCtrlBit)});
  r.Frame(14 * kMs);
  // Ctrl down, Up down (E0 48), Up up (E0 C8), Ctrl up.
  EXPECT_THAT(Sent(r.machine.keyboard, 200 * kMs), testing::ElementsAre(0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0x9D));
}

TEST(TerminalKeys, ProtocolEventsPassThroughAndRepeatsAreLeftToTheKeyboard) {
  Relayed r;
  r.terminal.set_protocol(true);
  r.Terminal(0, {Key(kUp)});
  r.Terminal(600 * kMs, {Key(kUp, 0, Kind::kRepeat)});
  r.Frame(5000 * kMs);
  EXPECT_TRUE(r.IsDown(kUp));  // no made-up release
  r.Terminal(5000 * kMs, {Key(kUp, 0, Kind::kRelease)});
  EXPECT_FALSE(r.IsDown(kUp));
  // One make and one break: no repeat of the terminal's reached the PC keyboard.
  EXPECT_THAT(Sent(r.machine.keyboard, 5010 * kMs), testing::ElementsAre(0xE0, 0x48, 0xE0, 0xC8));
}

TEST(TerminalKeys, CtrlZAsksToStopAndLetsGoOfEveryKeyHeld) {
  const KeyCode z = KeyByName("Z").value_or(KeyCode{});
  for (const bool protocol : {false, true}) {
    Relayed r;
    r.terminal.set_protocol(protocol);
    r.Terminal(0, {Key(kUp)});
    FrontEndInput input;
    EXPECT_EQ(r.terminal.Handle(Key(z, kCtrlBit), 1 * kMs, input), TerminalKeys::Request::kStop) << protocol;
    EXPECT_EQ(r.terminal.Handle(Key(z, kCtrlBit, Kind::kRelease), 2 * kMs, input), TerminalKeys::Request::kNone);
    r.Frame(2 * kMs, input.keys);
    EXPECT_FALSE(r.IsDown(kUp)) << protocol;
    EXPECT_FALSE(r.IsDown(z)) << protocol;  // no key of the program's
  }
}

TEST(TerminalKeys, CtrlCIsCtrlBreakAndTwiceInASecondEndsTheRun) {
  for (const bool protocol : {false, true}) {
    Relayed r;
    r.terminal.set_protocol(protocol);
    if (protocol) r.Terminal(0, {Key(kCtrlKey, kCtrlBit)});  // the protocol reports Ctrl itself
    EXPECT_FALSE(r.Terminal(1 * kMs, {Key(kCKey, kCtrlBit)}));
    EXPECT_FALSE(r.IsDown(kCKey));
    // Ctrl make, then the Ctrl-Break sequence.
    EXPECT_THAT(Sent(r.machine.keyboard, 20 * kMs), testing::ElementsAre(0x1D, 0xE0, 0x46, 0xE0, 0xC6)) << protocol;
    EXPECT_FALSE(r.Terminal(50 * kMs, {Key(kCKey, kCtrlBit, Kind::kRelease)}));
    EXPECT_TRUE(r.Terminal(1 * kMs + TerminalKeys::kDoubleBreak - 1, {Key(kCKey, kCtrlBit)})) << protocol;
  }
  Relayed r;
  EXPECT_FALSE(r.Terminal(0, {Key(kCKey, kCtrlBit)}));
  EXPECT_FALSE(r.Terminal(TerminalKeys::kDoubleBreak, {Key(kCKey, kCtrlBit)}));
}

// The host's keys as terminals send them: an action each, and nothing the program could see.
TEST(TerminalKeys, TheHostsKeysBecomeActionsAndNothingOfThemReachesThePc) {
  using A = HostAction;
  struct Case {
    bool protocol;
    std::string bytes;  // pressed and let go of
    std::vector<HostAction> actions;
    std::vector<std::uint8_t> sent;  // what reaches the PC keyboard
  };
  const Case cases[] = {
      {false, "\x1b[15;5~", {A::kScreenshot}, {}},
      {false, "\x1b[17;5~", {A::kRecord}, {}},
      {false, "\x1b[18;5~", {A::kPause}, {}},
      {false, "\x1b[19;6~", {A::kMute}, {}},  // Shift too
      {false, "\x1b[20;5~", {A::kVolumeDown}, {}},
      {false, "\x1b[21;5~", {A::kVolumeUp}, {}},
      {false, "\x1b[15^", {A::kScreenshot}, {}},
      // Not the host's: F5 alone, with Ctrl and Alt, Ctrl with F11.
      {false, "\x1b[15~", {}, {0x3F, 0xBF}},
      {false, "\x1b[15;7~", {}, {0x1D, 0x38, 0x3F, 0xBF, 0x9D, 0xB8}},
      {false, "\x1b[23;5~", {}, {0x1D, 0x57, 0xD7, 0x9D}},
      // The protocol reports Ctrl itself: the person's, passed on; F5's press, repeats and
      // release are kept back.
      {true, "\x1b[57442;5u\x1b[15;5~\x1b[15;5:2~\x1b[15;5:3~\x1b[57442;5:3u", {A::kScreenshot}, {0x1D, 0x9D}},
      {true, "\x1b[57442;5u\x1b[21;5~\x1b[21;5:2~\x1b[57442;5:3u\x1b[21;1:3~", {A::kVolumeUp, A::kVolumeUp},
       {0x1D, 0x9D}},
      {true, "\x1b[57362u\x1b[57362;1:3u", {A::kPause}, {}},
      {true, "\x1b[15~\x1b[15;1:3~", {}, {0x3F, 0xBF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.protocol ? " protocol" : ""));
    Relayed r;
    r.terminal.set_protocol(c.protocol);
    r.Typed(0, c.bytes);
    r.Frame(200 * kMs);
    r.Frame(400 * kMs);
    EXPECT_EQ(r.actions, c.actions);
    EXPECT_EQ(Sent(r.machine.keyboard, 500 * kMs), c.sent);
  }
}

// A classic terminal repeats a host key held down as presses: a held pause key pauses once, a
// held volume key steps on; pressed again later, a key acts again.
TEST(TerminalKeys, AClassicHostKeyHeldDownActsOnceUnlessItIsAVolumeStep) {
  const std::vector<Nanos> presses = HeldKey(0, 1000 * kMs, 500 * kMs, 30 * kMs);
  struct Case {
    const char* bytes;
    HostAction action;
    std::size_t times;  // for the key held, then pressed again a second later
  };
  const Case cases[] = {
      {"\x1b[18;5~", HostAction::kPause, 2},
      {"\x1b[15;5~", HostAction::kScreenshot, 2},
      {"\x1b[20;5~", HostAction::kVolumeDown, presses.size() + 1},
  };
  for (const Case& c : cases) {
    Relayed r;
    for (const Nanos at : presses) r.Typed(at, c.bytes);
    r.Typed(2000 * kMs, c.bytes);
    EXPECT_EQ(r.actions, std::vector<HostAction>(c.times, c.action)) << testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace vpc::host
