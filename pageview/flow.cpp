#include "pageview/flow.h"

#include <algorithm>

#include "platform/display.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace pageview {

namespace {

enum class Meters { kStill, kRunning };
enum class Ramp { kIn, kOut };
enum class Glide { kDown, kUp };

void SetBackground(vpc::Pc& pc, std::uint8_t level) { SetDacEntry(pc, kBackgroundEntry, level, level, level); }

void ShowWindowAt(vpc::Pc& pc, const Viewer& viewer) {
  ShowWindow(pc, viewer.ViewBuffer.subspan(viewer.ScrollOffset / sizeof(Cell)));
}

// A white flash ramp, one level a frame: in 0..63, out 63..0. The start-up ramps leave the
// meters (and so the music) still; the exit ramps keep them running.
void Flash(vpc::Pc& pc, Viewer& viewer, Ramp ramp, Meters meters) {
  for (std::uint16_t step = 0; step <= kFlashTop; ++step) {
    const auto level = static_cast<std::uint8_t>(ramp == Ramp::kIn ? step : kFlashTop - step);
    WaitRetrace(pc);
    if (meters == Meters::kRunning) ShowMeters(pc, viewer.music, viewer.meter_line);
    SetBackground(pc, level);
  }
}

void RunGlide(vpc::Pc& pc, Viewer& viewer, Glide glide);

// Up or Down pressing against an end of the page.
void Bump(Viewer& viewer) {
  if (viewer.FlashLevel < kBumpBelow) viewer.FlashLevel += kBumpRise;
}

// --- Start-up ------------------------------------------------------------------------------------

void StartUp(vpc::Pc& pc, Viewer& viewer) {
  vpc::StartRuntime(pc, /*console=*/false);
  KeyboardStartUp(viewer.keyboard);
  MusicStartUp(pc);

  vpc::SetCursorShape(pc, kCursorHidden);
  if (viewer.bright_backgrounds) vpc::SetBlinking(pc, false);
  KeyboardInstall(pc, viewer.keyboard);
  MusicOptions(viewer.music, kPollingOn);
  MusicStart(viewer.music, ModulePart());
  LoadFont(pc, FontPart());

  viewer.view_block = vpc::AllocateHeap(pc, kViewBufferBytes);
  if (viewer.view_block.size() != kViewBufferBytes) {
    // The hooks point into the program: out with them, and the card quiet, before it ends.
    KeyboardRemove(pc, viewer.keyboard);
    MusicStop(viewer.music);
    vpc::FatalError(pc, kNoViewBuffer);
  }
  // The heap block is suitably aligned raw storage for the cells it holds.
  viewer.ViewBuffer = {reinterpret_cast<Cell*>(viewer.view_block.data()), kViewCells};
  std::fill(viewer.ViewBuffer.begin(), viewer.ViewBuffer.end(), kBlankCell);

  Flash(pc, viewer, Ramp::kIn, Meters::kStill);
  const std::span<const std::uint8_t> page = PagePart();
  UnpackPage(page, static_cast<std::uint16_t>(page.size()), viewer.ViewBuffer);
  viewer.ScrollOffset = 0;
  ShowWindowAt(pc, viewer);
  Flash(pc, viewer, Ramp::kOut, Meters::kStill);
  ShowTitle(pc, TitlePart());
}

// --- Frame loop ----------------------------------------------------------------------------------

// One pass a frame until Esc is found held at the end of a frame.
void Browse(vpc::Pc& pc, Viewer& viewer) {
  const KeyboardUnit& keys = viewer.keyboard;
  for (;;) {
    WaitRetrace(pc);
    ShowMeters(pc, viewer.music, viewer.meter_line);
    if (keys.Held(kScanUp)) {
      if (viewer.ScrollOffset > 0) {
        viewer.ScrollOffset = static_cast<std::uint16_t>(viewer.ScrollOffset - kRowBytes);
      } else {
        Bump(viewer);
      }
    }
    if (keys.Held(kScanDown)) {
      if (viewer.ScrollOffset < kLastOffset) {
        viewer.ScrollOffset = static_cast<std::uint16_t>(viewer.ScrollOffset + kRowBytes);
      } else {
        Bump(viewer);
      }
    }
    if (keys.Held(kScanPgDn)) RunGlide(pc, viewer, Glide::kDown);
    if (keys.Held(kScanPgUp)) RunGlide(pc, viewer, Glide::kUp);
    ShowWindowAt(pc, viewer);
    if (viewer.FlashLevel > 0) --viewer.FlashLevel;
    SetBackground(pc, viewer.FlashLevel);
    if (keys.Held(kScanEsc)) return;
  }
}

// --- Glide ---------------------------------------------------------------------------------------

// 25 steps of one row each, one a frame, with no key read and no fall of the flash level; a step
// that finds the page at its end raises the flash level by 1 instead.
void RunGlide(vpc::Pc& pc, Viewer& viewer, Glide glide) {
  for (int step = 0; step < kGlideSteps; ++step) {
    WaitRetrace(pc);
    ShowMeters(pc, viewer.music, viewer.meter_line);
    const bool at_end = glide == Glide::kDown ? viewer.ScrollOffset >= kGlideStopOffset : viewer.ScrollOffset == 0;
    if (!at_end) {
      viewer.ScrollOffset = static_cast<std::uint16_t>(glide == Glide::kDown ? viewer.ScrollOffset + kRowBytes
                                                                          : viewer.ScrollOffset - kRowBytes);
    } else if (viewer.FlashLevel < kGlideBumpBelow) {
      ++viewer.FlashLevel;
    }
    ShowWindowAt(pc, viewer);
    SetBackground(pc, viewer.FlashLevel);
  }
}

// --- Exit ----------------------------------------------------------------------------------------

void Exit(vpc::Pc& pc, Viewer& viewer) {
  KeyboardRemove(pc, viewer.keyboard);
  vpc::ReleaseHeap(pc, viewer.view_block);
  viewer.view_block = {};
  viewer.ViewBuffer = {};
  MusicFadeOut(viewer.music);
  Flash(pc, viewer, Ramp::kIn, Meters::kRunning);
  FillScreen(pc, kBlankCell);
  Flash(pc, viewer, Ramp::kOut, Meters::kRunning);
  MusicStop(viewer.music);
  vpc::SetVideoMode(pc, kTextMode);
  vpc::SetCursorShape(pc, kCursorNormal);
}

}  // namespace

void RunViewer(vpc::Pc& pc, Viewer& viewer) {
  StartUp(pc, viewer);
  Browse(pc, viewer);
  Exit(pc, viewer);
}

void Main(vpc::Pc& pc) {
  Viewer viewer(pc);
  RunViewer(pc, viewer);
}

}  // namespace pageview
