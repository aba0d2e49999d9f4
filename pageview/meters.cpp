/*
 * Moves the music one poll, then writes the nine meter characters at both meter columns of the
 * status row.
 */
#include "pageview/meters.h"

#include "pageview/screen.h"

namespace pageview {

void ShowMeters(vpc::Pc& pc, MusicUnit& music, MeterLine& line) {
  MusicPoll(music);
  MusicGetState(music);
  const std::span<const std::uint8_t, kChannels> meters = ChannelMeters(music.state);
  // Index 0 holds the length byte, so meter i - 1 fills text[i].
  for (std::size_t i = 1; i <= kChannels; ++i) line.text[i] = MeterCharacter(meters[i - 1]);
  WriteText(pc, kFirstMeterColumn, kStatusRow, line.text, kStatusAttribute);
  WriteText(pc, kSecondMeterColumn, kStatusRow, line.text, kStatusAttribute);
}

}  // namespace pageview
