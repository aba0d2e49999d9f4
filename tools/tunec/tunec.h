// tunec: the tune compiler, and its inverse, the module lister.
//
// A module is the HSC-Tracker image the music player reads in place, laid out as
// platform/music/hsc_module.h describes; the compiler ends it with one zero byte.
//
// Source format (';' starts a comment that runs to the end of the line):
//
//   instrument bass                        an instrument, numbered in order of definition from 0;
//     mod mult=1 att=18 attack=15 decay=4    `instrument 7 bass` puts it in slot 7. Words may run
//         sustain=5 release=5 wave=0         over any number of lines up to the next keyword.
//     car mult=1 att=0 attack=15 decay=3
//         sustain=4 release=6 hold
//     feedback=5 additive=no fine=0
//
//     Operator words (after `mod` or `car`): mult 0..15, att 0..63 (0 loudest), attack 0..15,
//     decay 0..15, sustain 0..15 (the sustain level, 0 loudest), release 0..15 are required;
//     wave 0..3 and ksl 0..3 (the key scale level as the chip reads it; the module keeps its two
//     bits in the tracker's swapped order) default to 0; the flags trem, vib, hold (the envelope
//     stays at the sustain level while the key is down) and ksr default to off. Instrument words:
//     feedback 0..7, additive yes|no, fine 0..15 (added to every F-number), all 0/no by default.
//     `instrument NAME raw HH HH ...` gives the 12 bytes directly, in hex.
//
//   order 0 1 2 3 4 4 end                  up to 51 entries: a pattern number, `end` (FFh, back to
//                                          the start) or a raw byte $HH; the rest are FFh. A pattern
//                                          number must name a pattern of the source; a raw byte is
//                                          taken as it is, whatever it names
//
//   pattern 0                              a pattern (0..49) and its rows, at most 64; missing
//   00: C-4 bass | --- | off | ...           rows at the end are silent. A row is nine cells
//                                            separated by '|', optionally led by its row number.
//                                            Patterns are numbered from 0 without gaps.
//
//   tail 1A 00                             the bytes that end the file after the last pattern, in
//                                          hex, over any number of lines up to the next keyword;
//                                          `tail` alone: none. Without it the module ends with one
//                                          zero byte. A source with a tail may have no pattern.
//
// A cell, channel 0 first, is one of
//   ---            no note                     C-4 C#4 Db4   a note (octaves 0..7), optionally
//   off            key off                                   followed by the instrument it expects
//   @bass @7       load an instrument          $HHHH         the raw note and effect bytes
// followed, except for @ and $, by at most one effect. A note's octave is its block; C-0 is note
// byte 1 and B-7 note byte 96. Effects:
//   up=N down=N    slide the F-number by N (1..15)      fb=N      feedback 0..7
//   att=A          attenuation of the heard operators   catt=A    carrier attenuation
//   matt=A         modulator attenuation (A = 0..60, a multiple of 4)
//   fx=HH          a raw effect byte
//
// A note that names its instrument is checked against the instrument its channel holds when the
// order list plays it, so a source cannot sound with a timbre it does not show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/music/hsc_module.h"

namespace tunec {

// The module layout, by the names the compiler, the lister and their tests use.
using vpc::hsc::kCellBytes;
using vpc::hsc::kChannels;
using vpc::hsc::kHighestNote;
using vpc::hsc::kInstrumentBytes;
using vpc::hsc::kInstrumentChange;
using vpc::hsc::kInstruments;
using vpc::hsc::kMaxModuleFileBytes;
using vpc::hsc::kMaxPatterns;
using vpc::hsc::kNoteOff;
using vpc::hsc::kOrderEnd;
using vpc::hsc::kOrderEntries;
using vpc::hsc::kOrderOffset;
using vpc::hsc::kPatternBytes;
using vpc::hsc::kPatternOffset;
using vpc::hsc::kRows;

// The zero byte after the last pattern, where the source gives no tail.
inline constexpr std::size_t kTrailerBytes = 1;

struct CompileResult {
  std::vector<std::uint8_t> module;
  bool ok = false;
  int line = 0;        // where the source is wrong (1-based), when !ok
  std::string reason;  // what is wrong, when !ok
};

// Compiles a tune source held in memory into a module image.
CompileResult Compile(std::string_view source);

struct ListResult {
  std::string text;
  bool ok = false;
  std::string reason;  // what is wrong with the file, when !ok
};

// Lists a module as a tune source: its instruments (named i0..i127 after their slots: the format
// keeps no names), its order list, every whole pattern in the file (at most 50), 64 rows of nine
// cells each, and the bytes after them as its tail unless they are the one zero byte tunec ends
// a module with. Any bytes the format has no word for are listed raw, and an order entry naming
// a pattern the file does not hold is listed as a raw byte, with a warning, so that any module
// file up to kMaxModuleFileBytes lists as a source that compiles back to the same bytes. Refuses
// a file too short for an instrument table and order list.
ListResult List(std::span<const std::uint8_t> module);

// Name of note byte 1..96, "C-4" style.
std::string NoteName(std::uint8_t note);

// The tunec command itself: its command line, messages, files and exit code, as the program's
// entry (main.cpp) and the browser's converters module call it. Returns the exit code.
int Main(int argc, char** argv);

}  // namespace tunec
