// Keys from the host: SDL scancodes and terminal byte sequences to PC keys, and the releases
// the terminal front end makes up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/host/terminal_keys.h"
#include "platform/host/window.h"
#include "platform/keyboard.h"

namespace vpc::host {
namespace {

using Kind = TermEvent::Kind;

constexpr KeyCode kUp{0x48, true};
constexpr KeyCode kDown{0x50, true};
constexpr KeyCode kEscKey{0x01, false};
constexpr Nanos kMs = 1'000'000;

TEST(WindowKeys, ScancodesBecomeSetOneCodesWithE0ForTheGreyKeys) {
  struct Case {
    SDL_Scancode scancode;
    KeyCode key;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01, false}},   {SDL_SCANCODE_A, {0x1E, false}},      {SDL_SCANCODE_Z, {0x2C, false}},
      {SDL_SCANCODE_1, {0x02, false}},        {SDL_SCANCODE_0, {0x0B, false}},      {SDL_SCANCODE_RETURN, {0x1C, false}},
      {SDL_SCANCODE_LCTRL, {0x1D, false}},    {SDL_SCANCODE_RCTRL, {0x1D, true}},   {SDL_SCANCODE_LALT, {0x38, false}},
      {SDL_SCANCODE_RALT, {0x38, true}},      {SDL_SCANCODE_LSHIFT, {0x2A, false}}, {SDL_SCANCODE_RSHIFT, {0x36, false}},
      {SDL_SCANCODE_F1, {0x3B, false}},       {SDL_SCANCODE_F10, {0x44, false}},    {SDL_SCANCODE_F11, {0x57, false}},
      {SDL_SCANCODE_F12, {0x58, false}},      {SDL_SCANCODE_UP, {0x48, true}},      {SDL_SCANCODE_DOWN, {0x50, true}},
      {SDL_SCANCODE_LEFT, {0x4B, true}},      {SDL_SCANCODE_RIGHT, {0x4D, true}},   {SDL_SCANCODE_PAGEUP, {0x49, true}},
      {SDL_SCANCODE_PAGEDOWN, {0x51, true}},  {SDL_SCANCODE_HOME, {0x47, true}},    {SDL_SCANCODE_END, {0x4F, true}},
      {SDL_SCANCODE_INSERT, {0x52, true}},    {SDL_SCANCODE_DELETE, {0x53, true}},  {SDL_SCANCODE_KP_ENTER, {0x1C, true}},
      {SDL_SCANCODE_KP_DIVIDE, {0x35, true}}, {SDL_SCANCODE_KP_8, {0x48, false}},   {SDL_SCANCODE_KP_3, {0x51, false}},
      {SDL_SCANCODE_PAUSE, kPauseBreakKey},   {SDL_SCANCODE_SPACE, {0x39, false}},  {SDL_SCANCODE_GRAVE, {0x29, false}},
  };
  for (const Case& c : cases) {
    const std::optional<KeyCode> key = KeyFromScancode(c.scancode);
    ASSERT_TRUE(key.has_value()) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(*key, c.key) << SDL_GetScancodeName(c.scancode);
  }
  EXPECT_FALSE(KeyFromScancode(SDL_SCANCODE_MUTE).has_value());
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
      // xterm's modifyOtherKeys form.
      {"\x1b[27;5;99~", Key(kCKey, kCtrlBit)},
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

// The scan code bytes the keyboard has sent by `now`.
std::vector<std::uint8_t> Sent(KeyboardController& keyboard, Nanos now) {
  std::vector<std::uint8_t> bytes;
  for (Nanos t = 0; t <= now; t += KeyboardController::kByteGap) {
    if (keyboard.HandleEvent(t)) bytes.push_back(keyboard.ReadData(t));
  }
  return bytes;
}

TEST(TerminalKeys, AClassicPressIsReleasedAfterAShortHoldUnlessItRepeats) {
  KeyboardController keyboard;
  TerminalKeys keys;
  // A tap: down at once, up after the first hold.
  keys.Handle(Key(kDown), 0, keyboard);
  EXPECT_TRUE(keyboard.IsDown(kDown));
  keys.Expire(TerminalKeys::kFirstHold - 1, keyboard);
  EXPECT_TRUE(keyboard.IsDown(kDown));
  keys.Expire(TerminalKeys::kFirstHold, keyboard);
  EXPECT_FALSE(keyboard.IsDown(kDown));

  // Held: the host's repeats, 30 a second after its delay, keep the key down between them;
  // it comes up within a hold of the last one.
  const Nanos start = 1000 * kMs;
  keys.Handle(Key(kDown), start, keyboard);
  Nanos t = start + 500 * kMs;
  keys.Expire(t, keyboard);
  for (int repeat = 0; repeat < 20; ++repeat, t += 33 * kMs) {
    keys.Handle(Key(kDown), t, keyboard);
    keys.Expire(t + 32 * kMs, keyboard);
    EXPECT_TRUE(keyboard.IsDown(kDown)) << repeat;
  }
  const Nanos last = t - 33 * kMs;
  keys.Expire(last + TerminalKeys::kRepeatHoldMin - 1, keyboard);
  EXPECT_TRUE(keyboard.IsDown(kDown));
  keys.Expire(last + TerminalKeys::kRepeatHoldMin * 2, keyboard);
  EXPECT_FALSE(keyboard.IsDown(kDown));
}

TEST(TerminalKeys, AClassicKeyWithModifiersIsPressedInsideThem) {
  KeyboardController keyboard;
  TerminalKeys keys;
  keys.Handle(Key(kUp, kCtrlBit), 0, keyboard);
  keys.Expire(TerminalKeys::kFirstHold, keyboard);
  // Ctrl down, Up down (E0 48), Up up (E0 C8), Ctrl up.
  EXPECT_THAT(Sent(keyboard, 200 * kMs), testing::ElementsAre(0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0x9D));
}

TEST(TerminalKeys, ProtocolEventsPassThroughAndRepeatsAreLeftToTheKeyboard) {
  KeyboardController keyboard;
  TerminalKeys keys;
  keys.set_protocol(true);
  keys.Handle(Key(kUp), 0, keyboard);
  keys.Handle(Key(kUp, 0, Kind::kRepeat), 600 * kMs, keyboard);
  keys.Expire(5000 * kMs, keyboard);
  EXPECT_TRUE(keyboard.IsDown(kUp));  // no made-up release
  keys.Handle(Key(kUp, 0, Kind::kRelease), 5000 * kMs, keyboard);
  EXPECT_FALSE(keyboard.IsDown(kUp));
  // One make and one break: no repeat of the terminal's reached the PC keyboard.
  EXPECT_THAT(Sent(keyboard, 5010 * kMs), testing::ElementsAre(0xE0, 0x48, 0xE0, 0xC8));
}

TEST(TerminalKeys, CtrlCIsCtrlBreakAndTwiceInASecondEndsTheRun) {
  for (const bool protocol : {false, true}) {
    KeyboardController keyboard;
    TerminalKeys keys;
    keys.set_protocol(protocol);
    if (protocol) keys.Handle(Key(kCtrlKey, kCtrlBit), 0, keyboard);  // the protocol reports Ctrl itself
    EXPECT_FALSE(keys.Handle(Key(kCKey, kCtrlBit), 1 * kMs, keyboard));
    EXPECT_FALSE(keyboard.IsDown(kCKey));
    // Ctrl make, then the Ctrl-Break sequence.
    EXPECT_THAT(Sent(keyboard, 20 * kMs), testing::ElementsAre(0x1D, 0xE0, 0x46, 0xE0, 0xC6)) << protocol;
    EXPECT_FALSE(keys.Handle(Key(kCKey, kCtrlBit, Kind::kRelease), 50 * kMs, keyboard));
    EXPECT_TRUE(keys.Handle(Key(kCKey, kCtrlBit), 1 * kMs + TerminalKeys::kDoubleBreak - 1, keyboard)) << protocol;
  }
  KeyboardController keyboard;
  TerminalKeys keys;
  EXPECT_FALSE(keys.Handle(Key(kCKey, kCtrlBit), 0, keyboard));
  EXPECT_FALSE(keys.Handle(Key(kCKey, kCtrlBit), TerminalKeys::kDoubleBreak, keyboard));
}

}  // namespace
}  // namespace vpc::host
