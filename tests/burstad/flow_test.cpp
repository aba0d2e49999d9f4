// Whole runs of the advert on a fresh machine with the virtual clock: the way out by a key, by
// an extended key and by Ctrl-Break, the start-up mode coming back, the same frames from the
// same time of day, and a long run that never draws on column 160 or in colour 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "burstad/flow.h"
#include "platform/display.h"
#include "platform/host/key_table.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace burstad {
namespace {

constexpr std::uint32_t kNoon = 12 * 360000;  // 12:00:00.00 in hundredths

vpc::KeyCode Key(std::string_view name) {
  const auto key = vpc::host::KeyByName(name);
  EXPECT_TRUE(key.has_value()) << name;
  return key.value_or(vpc::KeyCode{});
}

void Tap(vpc::Pc& pc, vpc::KeyCode key) {
  pc.keyboard().KeyDown(key, pc.scheduler().now());
  pc.keyboard().KeyUp(key, pc.scheduler().now());
}

// Calls `on_frame` with the machine at the start of every vertical retrace.
class Watcher : public vpc::FrameSink {
 public:
  Watcher(vpc::Pc& pc, std::function<void(vpc::Pc&, std::uint64_t)> on_frame)
      : pc_(pc), on_frame_(std::move(on_frame)) {}
  void Present(vpc::MachineView&, std::uint64_t frame) override { on_frame_(pc_, frame); }

 private:
  vpc::Pc& pc_;
  std::function<void(vpc::Pc&, std::uint64_t)> on_frame_;
};

vpc::PcConfig At(std::uint32_t time_of_day_hundredths) {
  vpc::PcConfig config;
  config.clock = vpc::ClockKind::kVirtual;
  config.time_of_day_hundredths = time_of_day_hundredths;
  return config;
}

TEST(Advert, AKeyWaitingAtStartStillDrawsOneFrame) {
  vpc::Pc pc(At(kNoon));
  pc.bios_keyboard().Store(0x3920);  // Space, already in the BIOS key buffer
  Advert advert{};
  const int code = pc.Run([&](vpc::Pc& machine) { RunAdvert(machine, advert); });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(pc.vga().mode, 0x03);
  EXPECT_TRUE(pc.bios_keyboard().Empty()) << "the key is left for the shell";
  // One pulse step: the banner was drawn once, at level 0.
  EXPECT_EQ(advert.banner.BannerColour % 64, 1);
  // In that frame no particle was drawn (seeded ones are unseen, respawned ones wait a frame),
  // and the banner's dots are black: whatever the window holds is the banner's ramp base.
  const auto base = static_cast<std::uint8_t>(advert.banner.BannerColour - 1);
  const auto pixels = pc.vga().graphics();
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [&](std::uint8_t b) { return b == 0 || b == base; }));
}

TEST(Advert, TheStartUpTextModeComesBack) {
  struct Case {
    const char* name;
    std::function<void(vpc::Pc&)> setup;
    std::uint8_t mode;
    int rows;
  };
  const Case table[] = {
      {"80 x 25 colour text", [](vpc::Pc& pc) { vpc::SetVideoMode(pc, 0x03); }, 0x03, 25},
      {"50 rows of the 8 x 8 set",
       [](vpc::Pc& pc) {
         vpc::SetVideoMode(pc, 0x03);
         vpc::LoadRomFont8x8(pc, 0);
       },
       0x03, 50},
      {"monochrome text", [](vpc::Pc& pc) { vpc::SetVideoMode(pc, 0x07); }, 0x07, 25},
      {"started in graphics", [](vpc::Pc& pc) { vpc::SetVideoMode(pc, 0x13); }, 0x03, 25},
  };
  for (const Case& c : table) {
    vpc::Pc pc(At(kNoon));
    c.setup(pc);
    Watcher watcher(pc, [](vpc::Pc& machine, std::uint64_t frame) {
      if (frame == 10) Tap(machine, Key("Enter"));
    });
    pc.SetFrameSink(&watcher);
    EXPECT_EQ(pc.Run(Main), 0) << c.name;
    EXPECT_EQ(pc.vga().mode, c.mode) << c.name;
    EXPECT_EQ(pc.vga().rows, c.rows) << c.name;
  }
}

TEST(Advert, AnExtendedKeyEndsItAndLeavesNothingBehind) {
  vpc::Pc pc(At(kNoon));
  Watcher watcher(pc, [](vpc::Pc& machine, std::uint64_t frame) {
    if (frame == 20) Tap(machine, Key("Up"));
  });
  pc.SetFrameSink(&watcher);
  EXPECT_EQ(pc.Run(Main), 0);
  EXPECT_EQ(pc.vga().mode, 0x03);
  EXPECT_TRUE(pc.bios_keyboard().Empty());
  EXPECT_FALSE(vpc::KeyAvailable(pc).has_value());
}

TEST(Advert, CtrlBreakWritesCaretCAndLeavesTheGraphicsMode) {
  vpc::Pc pc(At(kNoon));
  Watcher watcher(pc, [](vpc::Pc& machine, std::uint64_t frame) {
    if (frame != 30) return;
    const vpc::Nanos now = machine.scheduler().now();
    machine.keyboard().KeyDown(Key("Ctrl"), now);
    machine.keyboard().KeyDown(vpc::kPauseBreakKey, now);
    machine.keyboard().KeyUp(vpc::kPauseBreakKey, now);
    machine.keyboard().KeyUp(Key("Ctrl"), now);
  });
  pc.SetFrameSink(&watcher);
  EXPECT_EQ(pc.Run(Main), 255);
  EXPECT_EQ(pc.vga().mode, 0x13);
  EXPECT_TRUE(pc.bios_keyboard().Empty());

  // "^C" at the top left through the BIOS, then a new line.
  EXPECT_EQ(pc.vga().cursor_row, 1);
  EXPECT_EQ(pc.vga().cursor_column, 0);
  const auto font = vpc::RomFont8x8();
  const auto pixels = pc.vga().graphics();
  int dots = 0;
  for (std::size_t glyph = 0; glyph < 2; ++glyph) {
    const std::uint8_t character = glyph == 0 ? '^' : 'C';
    for (std::size_t row = 0; row < 8; ++row) {
      for (std::size_t bit = 0; bit < 8; ++bit) {
        if ((font[std::size_t{character} * 8 + row] >> (7 - bit) & 1) == 0) continue;
        EXPECT_EQ(pixels[row * 320 + glyph * 8 + bit], 0x0F) << character << " row " << row << " dot " << bit;
        ++dots;
      }
    }
  }
  EXPECT_GT(dots, 10);
}

TEST(Advert, EveryFrameWaits12287Microseconds) {
  vpc::Pc pc(At(kNoon));
  Advert advert{};
  vpc::Nanos pressed_at = 0;
  Watcher watcher(pc, [&](vpc::Pc& machine, std::uint64_t frame) {
    if (frame != 40) return;
    pressed_at = machine.scheduler().now();
    Tap(machine, Key("Space"));
  });
  pc.SetFrameSink(&watcher);
  ASSERT_EQ(pc.Run([&](vpc::Pc& machine) { RunAdvert(machine, advert); }), 0);

  // Well inside the first pulse cycle, so the banner's level counts the frames drawn.
  const int frames = advert.banner.BannerColour % 64;
  ASSERT_EQ(advert.banner.PulseDir, +1);
  constexpr double kFrameNanos = 12287 * 1000.0;
  EXPECT_NEAR(frames, static_cast<double>(pressed_at) / kFrameNanos, 1.5);
  EXPECT_NEAR(static_cast<double>(pc.scheduler().now()), frames * kFrameNanos, kFrameNanos);
}

TEST(Advert, TheBannerStandsOverTheParticlesEveryFrame) {
  vpc::Pc pc(At(kNoon + 4321));
  Advert advert{};
  const std::string_view rows(reinterpret_cast<const char*>(BannerRows().data()), BannerRows().size());
  int checked = 0;
  std::vector<std::string> faults;
  Watcher watcher(pc, [&](vpc::Pc& machine, std::uint64_t frame) {
    if (frame == 600) Tap(machine, Key("Space"));
    const BannerState& b = advert.banner;
    if (b.BannerColour % 64 == 0 || faults.size() >= 5) return;  // just moved: drawn at the old place
    // The colour of the last drawn frame: one level off the present one, in the same ramp.
    const int drawn = b.BannerColour % 64 == 62 ? b.BannerColour - 1 : b.BannerColour - b.PulseDir;
    const auto pixels = machine.vga().graphics();
    std::size_t at = 0;
    for (int r = 1; r <= 11; ++r) {
      const int length = static_cast<unsigned char>(rows[at]);
      for (int c = 1; c <= length; ++c) {
        const int x = b.BannerX + c, y = b.BannerY + r;
        if (rows[at + static_cast<std::size_t>(c)] != '1' || x == 160) continue;
        const int colour = pixels[static_cast<std::size_t>((y * 320 + x) & 0xFFFF)];
        if (colour != drawn) {
          faults.push_back("frame " + std::to_string(frame) + ": dot " + std::to_string(r) + "," + std::to_string(c) +
                           " is " + std::to_string(colour) + ", not " + std::to_string(drawn));
        }
      }
      at += static_cast<std::size_t>(1 + length);
    }
    ++checked;
  });
  pc.SetFrameSink(&watcher);
  ASSERT_EQ(pc.Run([&](vpc::Pc& machine) { RunAdvert(machine, advert); }), 0);
  EXPECT_GT(checked, 550);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// The visible rows of every presented frame, until a key at frame 150.
std::vector<std::string> Frames(std::uint32_t time_of_day) {
  std::vector<std::string> frames;
  vpc::Pc pc(At(time_of_day));
  Watcher watcher(pc, [&](vpc::Pc& machine, std::uint64_t frame) {
    const auto pixels = machine.vga().graphics();
    frames.emplace_back(reinterpret_cast<const char*>(pixels.data()), 64000);
    if (frame == 150) Tap(machine, Key("Space"));
  });
  pc.SetFrameSink(&watcher);
  EXPECT_EQ(pc.Run(Main), 0);
  return frames;
}

TEST(Advert, TheSameTimeOfDayDrawsTheSameFrames) {
  const std::vector<std::string> first = Frames(kNoon);
  const std::vector<std::string> second = Frames(kNoon);
  const std::vector<std::string> later = Frames(kNoon + 1);
  ASSERT_GE(first.size(), 150u);
  EXPECT_TRUE(first == second);
  EXPECT_FALSE(first == later);
  // The picture moves: consecutive frames differ.
  int changes = 0;
  for (std::size_t i = 1; i < first.size(); ++i) changes += first[i] != first[i - 1];
  EXPECT_GT(changes, 140);
}

TEST(Advert, TenMinutesNeverDrawColumn160OrColour255AndKeepEveryParticle) {
  constexpr std::uint64_t kTenMinutesOfFrames = 600 * 70087 / 1000;  // presented at 70.086 Hz
  vpc::Pc pc(At(kNoon));
  Advert advert{};
  std::uint64_t presented = 0;
  std::vector<std::string> faults;
  Watcher watcher(pc, [&](vpc::Pc& machine, std::uint64_t frame) {
    ++presented;
    if (frame == kTenMinutesOfFrames) Tap(machine, Key("Space"));
    if (faults.size() >= 5) return;
    const auto pixels = machine.vga().graphics();
    const std::string at = "frame " + std::to_string(frame) + ": ";
    if (std::memchr(pixels.data(), 255, pixels.size()) != nullptr) faults.push_back(at + "colour 255 drawn");
    for (std::size_t y = 0; y < 200; ++y) {
      if (pixels[y * 320 + 160] != 0) faults.push_back(at + "column 160 drawn on row " + std::to_string(y));
    }
    if (machine.vga().dac()[255] != vpc::DefaultDac(0x13)[255]) faults.push_back(at + "register 255 loaded");
    // After every frame each of the 251 particles is alive on the screen or freshly spawned.
    for (const Particle& p : advert.particles) {
      if (LevelOf(p.colour) > 62 || p.x < 0 || p.x > 320 || p.y < 0 || p.y > 200) {
        faults.push_back(at + "particle out of its life: " + std::to_string(p.x) + "," + std::to_string(p.y) +
                         " colour " + std::to_string(p.colour));
        break;
      }
    }
    const BannerState& b = advert.banner;
    if (b.BannerX < 0 || b.BannerX > 254 || b.BannerY < 0 || b.BannerY > 188 || b.BannerColour % 64 > 62) {
      faults.push_back(at + "banner out of range");
    }
  });
  pc.SetFrameSink(&watcher);
  const int code = pc.Run([&](vpc::Pc& machine) { RunAdvert(machine, advert); });

  EXPECT_EQ(code, 0);
  EXPECT_GE(presented, kTenMinutesOfFrames);
  EXPECT_GE(pc.scheduler().now(), vpc::Nanos{600} * 1'000'000'000);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

}  // namespace
}  // namespace burstad
