// The yardstick for the window front end: a bare SDL2 program that shows a changing 320x200
// picture in a 720x540 window (the window front end's size at scale 1) at the VGA's 70.086
// frames a second, with nothing behind it. bench/frontends.sh compares burstad's CPU share
// in a window with this one's.
//
//   bare_sdl_window [SECONDS]   (default 30)
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/timing.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  constexpr int kWidth = 320, kHeight = 200;
  constexpr std::size_t kDots = 251;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_sdl_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("bare_sdl_window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 720, 540, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
               : nullptr;
  if (texture == nullptr) {
    std::fprintf(stderr, "bare_sdl_window: %s\n", SDL_GetError());
    return 1;
  }

  // As many dots as the advert has particles, each moving a pixel a frame.
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 3, 0);
  std::vector<int> x(kDots), y(kDots), dx(kDots), dy(kDots);
  for (std::size_t i = 0; i < kDots; ++i) {
    x[i] = kWidth / 2;
    y[i] = kHeight / 2;
    dx[i] = static_cast<int>(i % 3) - 1;
    dy[i] = static_cast<int>(i / 3 % 3) - 1;
  }
  auto pixel = [&](std::size_t i) { return &pixels[static_cast<std::size_t>(y[i] * kWidth + x[i]) * 3]; };

  const auto period = std::chrono::nanoseconds(vpc::LineTime(1, 0));  // one VGA frame
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  auto next = start;
  bool quit = false;
  for (std::uint64_t frame = 0; !quit && std::chrono::steady_clock::now() < end; ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) quit = quit || event.type == SDL_QUIT;
    for (std::size_t i = 0; i < kDots; ++i) {
      std::uint8_t* p = pixel(i);
      p[0] = p[1] = p[2] = 0;
      x[i] += dx[i];
      y[i] += dy[i];
      if (x[i] < 0 || x[i] >= kWidth || y[i] < 0 || y[i] >= kHeight) {
        x[i] = kWidth / 2;
        y[i] = kHeight / 2;
      }
      p = pixel(i);
      p[0] = static_cast<std::uint8_t>(frame * 7 + i);
      p[1] = static_cast<std::uint8_t>(i * 5);
      p[2] = 200;
    }
    SDL_UpdateTexture(texture, nullptr, pixels.data(), kWidth * 3);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    next += period;
    std::this_thread::sleep_until(next);
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
