// The tune compiler: tune source to module image.
#include "tools/tunec/tunec.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tunec {
namespace {

namespace hsc = vpc::hsc;

// Indexed by (note - 1) % 12. The octave is (note - 1) / 12, so note 1 is C-0 and note 13 is C-1.
constexpr std::array<std::string_view, 12> kSemitoneNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                             "F#", "G-", "G#", "A-", "A#", "B-"};

using Instrument = std::array<std::uint8_t, kInstrumentBytes>;

// A word kept with its own source line, so an instrument spread over several lines reports each
// bad word where it stands.
struct Token {
  std::string text;
  int line;
};

// Thrown by Fail and caught only in Run, so compiling stops at the first failure.
struct Failure {
  int line;
  std::string reason;
};

// Splits on runs of white space; an empty or blank text gives no words.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Takes digits only, with no sign and at most six of them, so the value fits an int; "" and "-1"
// are refused.
std::optional<int> ParseDecimal(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return value;
}

// Takes exactly `digits` hex digits in either case: with 2 digits, "0a" gives 10 and "7" is
// refused.
std::optional<int> ParseHex(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return std::nullopt;
  int value = 0;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

bool IsName(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
  });
}

// "C-4", "C#4", "Db4" -> note byte 1..96.
std::optional<std::uint8_t> ParseNote(std::string_view text) {
  // "C-4" gives letter 0, semitone 0 and note 4 * 12 + 0 + 1 = 49, which NoteName turns back into
  // "C-4". "Db4" gives 50, which NoteName calls "C#4".
  if (text.size() != 3) return std::nullopt;
  // A letter's index is its semitone above C; the dashes fill the sharps and are refused as
  // letters on the next line.
  static constexpr std::string_view kLetters = "C-D-EF-G-A-B";
  std::size_t letter = kLetters.find(text[0]);
  if (letter == std::string_view::npos || text[0] == '-') return std::nullopt;
  int semitone = static_cast<int>(letter);
  if (text[1] == '#') {
    ++semitone;
  } else if (text[1] == 'b') {
    --semitone;
  } else if (text[1] != '-') {
    return std::nullopt;
  }
  if (text[2] < '0' || text[2] > '7') return std::nullopt;
  int note = (text[2] - '0') * 12 + semitone + 1;
  // Flats can step below C: "Cb0" gives 0, which is refused, while "Cb4" gives 48, which is B-3.
  if (note < 1 || note > kHighestNote) return std::nullopt;
  return static_cast<std::uint8_t>(note);
}

// Run feeds each line to Line, which dispatches on the first word and the current context.
// Instrument words collect until the next keyword or the end, then FinishInstrument encodes them.
// Pattern rows fill their pattern's bytes in order. Assemble then lays out the module, and
// CheckInstruments walks its order list. Compile makes a fresh Compiler for each source.
class Compiler {
 public:
  CompileResult Run(std::string_view source);

 private:
  // Rows the source leaves out keep zero bytes and expect no instrument.
  struct Pattern {
    int line = 0;  // of its header
    std::size_t rows = 0;
    std::array<std::uint8_t, kPatternBytes> bytes{};
    // The instrument a note names (-1 none) and the line of each row, for the instrument check.
    std::array<std::array<int, kChannels>, kRows> expects{};
    // Only rows the source wrote get a line; the others stay 0 and are never reported, since their
    // expects stay -1.
    std::array<int, kRows> row_lines{};
  };

  // Which block the lines that start with no keyword belong to.
  enum class Context { kNone, kInstrument, kPattern, kTail };

  void Line(std::string_view text, int line);
  void StartInstrument(const std::vector<std::string>& words, int line);
  void FinishInstrument();
  void Order(const std::vector<std::string>& words, int line);
  void StartPattern(const std::vector<std::string>& words, int line);
  void StartTail(const std::vector<std::string>& words, int line);
  void TailBytes(const std::vector<std::string>& words, std::size_t from, int line);
  void Row(std::string_view text, int line);
  void Cell(std::string_view text, int line, int channel, std::uint8_t* cell, int* expects);
  std::uint8_t Effect(std::string_view word, int line);
  void Assemble();
  void CheckInstruments();
  void PlayPattern(int number, std::array<int, kChannels>& held, int position);
  std::string InstrumentName(int slot) const;

  // Never returns, so callers go on as if every check passed.
  [[noreturn]] static void Fail(int line, std::string reason) {
    throw Failure{line, std::move(reason)};
  }

  Context context_ = Context::kNone;
  // The current instrument's words after its name, from its header line and any lines below, until
  // FinishInstrument encodes them.
  std::vector<Token> instrument_words_;
  int instrument_line_ = 0;
  std::size_t instrument_slot_ = 0;
  std::array<Instrument, kInstruments> instruments_{};
  std::array<bool, kInstruments> defined_{};
  // Holds only instruments already started, so a pattern can name an instrument only below its
  // definition.
  std::map<std::string, int> names_;
  // The slot an instrument without a number takes: one past the last started. "instrument 5 a"
  // then "instrument b" puts b in slot 6.
  std::size_t next_slot_ = 0;

  std::vector<std::uint8_t> order_;
  // Runs parallel to order_, one flag per entry.
  std::vector<bool> order_raw_;  // entries given as $HH: taken as they are, unchecked
  int order_line_ = 0;
  std::vector<std::uint8_t> tail_;
  int tail_line_ = 0;  // 0: no tail statement, the module ends with one zero byte
  std::map<int, Pattern> patterns_;
  // Points into patterns_. std::map nodes keep their address when others are added, so the pointer
  // stays valid.
  Pattern* pattern_ = nullptr;
  std::vector<std::uint8_t> module_;
};

CompileResult Compiler::Run(std::string_view source) {
  CompileResult result;
  int line = 0;
  try {
    std::size_t start = 0;
    while (start < source.size()) {
      std::size_t end = source.find('\n', start);
      if (end == std::string_view::npos) end = source.size();
      std::string_view text = source.substr(start, end - start);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      ++line;
      // Everything from the first ';' on is a comment, so ';' can appear nowhere else on a line.
      Line(text.substr(0, text.find(';')), line);
      start = end + 1;
    }
    // The last instrument has no following keyword to finish it; without this call its bytes would
    // stay zero.
    if (context_ == Context::kInstrument) FinishInstrument();
    // Assemble comes first, since CheckInstruments reads the order bytes from module_.
    Assemble();
    CheckInstruments();
  } catch (const Failure& failure) {
    result.line = failure.line;
    result.reason = failure.reason;
    return result;
  }
  result.module = std::move(module_);
  result.ok = true;
  return result;
}

void Compiler::Line(std::string_view text, int line) {
  std::vector<std::string> words = SplitWords(text);
  if (words.empty()) return;
  const std::string& first = words[0];
  // A keyword ends any open instrument before the new block starts.
  if (first == "instrument" || first == "order" || first == "pattern" || first == "tail") {
    if (context_ == Context::kInstrument) FinishInstrument();
    if (first == "instrument") {
      StartInstrument(words, line);
    } else if (first == "order") {
      // After the order line, a line without a keyword is refused until a new block starts.
      context_ = Context::kNone;
      Order(words, line);
    } else if (first == "tail") {
      StartTail(words, line);
    } else {
      StartPattern(words, line);
    }
    return;
  }
  switch (context_) {
    case Context::kInstrument:
      for (const std::string& word : words) instrument_words_.push_back({word, line});
      return;
    case Context::kPattern:
      // The whole text goes to Row, not the words, because Row splits on '|'.
      Row(text, line);
      return;
    case Context::kTail:
      TailBytes(words, 0, line);
      return;
    case Context::kNone:
      Fail(line, "expected instrument, order or pattern, not '" + first + "'");
  }
}

void Compiler::StartInstrument(const std::vector<std::string>& words, int line) {
  std::size_t at = 1;
  std::size_t slot = next_slot_;
  // An optional slot number comes before the name, so "instrument 5 lead:" takes slot 5 with the
  // name "lead".
  if (at < words.size()) {
    if (std::optional<int> number = ParseDecimal(words[at])) {
      if (*number >= static_cast<int>(kInstruments)) {
        Fail(line, "instrument number " + words[at] + " out of range 0..127");
      }
      slot = static_cast<std::size_t>(*number);
      ++at;
    }
  }
  if (at >= words.size()) Fail(line, "instrument needs a name");
  std::string name = words[at];
  if (!name.empty() && name.back() == ':') name.pop_back();
  // The operator words cannot be names, since they would be read as words of the instrument.
  if (!IsName(name) || name == "mod" || name == "car" || name == "raw") {
    Fail(line, "'" + name + "' is not an instrument name (a letter, then letters, digits or _)");
  }
  if (names_.count(name)) Fail(line, "instrument '" + name + "' is defined twice");
  // Reached when the previous instrument took the last slot and this one has no number.
  if (slot >= kInstruments) Fail(line, "more than 128 instruments");
  if (defined_[slot]) Fail(line, "instrument slot " + std::to_string(slot) + " is taken");
  names_[name] = static_cast<int>(slot);
  defined_[slot] = true;
  next_slot_ = slot + 1;
  instrument_line_ = line;
  instrument_slot_ = slot;
  instrument_words_.clear();
  // Words after the name on the header line already belong to the instrument.
  for (std::size_t i = at + 1; i < words.size(); ++i) instrument_words_.push_back({words[i], line});
  context_ = Context::kInstrument;
}

void Compiler::FinishInstrument() {
  context_ = Context::kNone;
  Instrument& bytes = instruments_[instrument_slot_];

  // The raw form is exactly kInstrumentBytes hex bytes after "raw", copied as they stand.
  if (!instrument_words_.empty() && instrument_words_[0].text == "raw") {
    if (instrument_words_.size() != 1 + kInstrumentBytes) {
      Fail(instrument_words_[0].line, "raw needs 12 bytes in hex");
    }
    for (std::size_t i = 0; i < kInstrumentBytes; ++i) {
      const Token& word = instrument_words_[1 + i];
      std::optional<int> value = ParseHex(word.text, 2);
      if (!value) Fail(word.line, "'" + word.text + "' is not a hex byte");
      bytes[i] = static_cast<std::uint8_t>(*value);
    }
    return;
  }

  // Per operator: index 0 = modulator, 1 = carrier.
  static constexpr std::array<std::string_view, 6> kRequired = {"mult",  "att",     "attack",
                                                                "decay", "sustain", "release"};
  std::array<std::map<std::string, int>, 2> fields;
  std::array<std::set<std::string>, 2> flags;
  std::array<bool, 2> seen{};
  // These three belong to the instrument, not to an operator, so they may stand anywhere, even
  // before mod.
  int feedback = 0, additive = 0, fine = 0;
  std::optional<std::size_t> op;  // 0 modulator, 1 carrier
  for (const Token& word : instrument_words_) {
    // mod and car pick the operator that the following words set; each may be given once.
    if (word.text == "mod" || word.text == "car") {
      op = word.text == "mod" ? 0u : 1u;
      if (seen[*op]) Fail(word.line, word.text + " is given twice");
      seen[*op] = true;
      continue;
    }
    std::size_t eq = word.text.find('=');
    std::string key = word.text.substr(0, eq);
    if (eq == std::string::npos) {
      if (key != "trem" && key != "vib" && key != "hold" && key != "ksr") {
        Fail(word.line, "unknown instrument word '" + key + "'");
      }
      if (!op) Fail(word.line, key + " belongs to an operator: write mod or car first");
      // A repeated flag is kept once, since it goes into a set.
      flags[*op].insert(key);
      continue;
    }
    std::string text = word.text.substr(eq + 1);
    if (key == "additive") {
      if (text != "yes" && text != "no") Fail(word.line, "additive is yes or no");
      additive = text == "yes" ? 1 : 0;
      continue;
    }
    std::optional<int> value = ParseDecimal(text);
    if (!value) Fail(word.line, "'" + text + "' is not a number");
    auto check = [&](int high) {
      if (*value > high) {
        Fail(word.line, key + "=" + text + " out of range 0.." + std::to_string(high));
      }
    };
    if (key == "feedback") {
      check(7);
      feedback = *value;
    } else if (key == "fine") {
      check(15);
      fine = *value;
    } else if (key == "mult" || key == "attack" || key == "decay" || key == "sustain" ||
               key == "release" || key == "att" || key == "wave" || key == "ksl") {
      // att takes 0..63, wave and ksl take 0..3, the rest 0..15; for example mult=16 is refused.
      // The range is checked before the operator.
      check(key == "att" ? 63 : key == "wave" || key == "ksl" ? 3 : 15);
      if (!op) Fail(word.line, key + " belongs to an operator: write mod or car first");
      if (fields[*op].count(key)) Fail(word.line, key + " is given twice");
      fields[*op][key] = *value;
    } else {
      Fail(word.line, "unknown instrument word '" + key + "'");
    }
  }
  // Both operators need all six keys, so a missing car shows up as "car mult is missing" at the
  // instrument's header line.
  for (std::size_t i = 0; i < 2; ++i) {
    const char* op_name = i == 0 ? "mod" : "car";
    for (std::string_view key : kRequired) {
      if (!fields[i].count(std::string(key))) {
        Fail(instrument_line_, std::string(op_name) + " " + std::string(key) + " is missing");
      }
    }
  }
  // wave and ksl may be left out; std::map operator[] gives 0 for a key never set.
  for (std::size_t i = 0; i < 2; ++i) {
    std::map<std::string, int>& f = fields[i];
    const bool car = i == 1;
    // The flag bits sit above mult: mult=1 with vib gives 41h.
    bytes[car ? hsc::kCarrierCharacter : hsc::kModulatorCharacter] = static_cast<std::uint8_t>(
        (flags[i].count("trem") ? 0x80 : 0) | (flags[i].count("vib") ? 0x40 : 0) |
        (flags[i].count("hold") ? 0x20 : 0) | (flags[i].count("ksr") ? 0x10 : 0) | f["mult"]);
    // The level byte as the chip takes it, stored with the key scale bits in the tracker's order,
    // so that the player's swap hands the chip the level asked for.
    bytes[car ? hsc::kCarrierLevel : hsc::kModulatorLevel] =
        hsc::SwapKeyScaleBits(static_cast<std::uint8_t>(f["ksl"] << 6 | f["att"]));
    // Attack goes in the high nibble, so attack=15 decay=2 gives F2h.
    bytes[car ? hsc::kCarrierAttackDecay : hsc::kModulatorAttackDecay] =
        static_cast<std::uint8_t>(f["attack"] << 4 | f["decay"]);
    bytes[car ? hsc::kCarrierSustainRelease : hsc::kModulatorSustainRelease] =
        static_cast<std::uint8_t>(f["sustain"] << 4 | f["release"]);
    bytes[car ? hsc::kCarrierWaveform : hsc::kModulatorWaveform] =
        static_cast<std::uint8_t>(f["wave"]);
  }
  // feedback=3 additive=yes gives 07h.
  bytes[hsc::kFeedbackConnection] = static_cast<std::uint8_t>(feedback << 1 | additive);
  // fine goes in the high nibble, so fine=2 gives 20h.
  bytes[hsc::kFineTune] = static_cast<std::uint8_t>(fine << 4);
}

void Compiler::Order(const std::vector<std::string>& words, int line) {
  if (order_line_ != 0) {
    Fail(line, "a second order list (the first is at line " + std::to_string(order_line_) + ")");
  }
  order_line_ = line;
  // words[0] is "order", so the entry count is one less than the word count.
  if (words.size() - 1 > kOrderEntries) Fail(line, "the order list holds at most 51 entries");
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    // SplitWords gives no empty words, so word[0] always exists.
    order_raw_.push_back(word[0] == '$');
    if (word == "end") {
      order_.push_back(kOrderEnd);
    } else if (word[0] == '$') {
      std::optional<int> value = ParseHex(std::string_view(word).substr(1), 2);
      if (!value) Fail(line, "'" + word + "' is not a raw byte $HH");
      order_.push_back(static_cast<std::uint8_t>(*value));
    } else {
      std::optional<int> value = ParseDecimal(word);
      if (!value) Fail(line, "order entry '" + word + "' is not a pattern number");
      if (*value >= static_cast<int>(kMaxPatterns)) {
        Fail(line, "order entry " + word + " out of range 0..49");
      }
      order_.push_back(static_cast<std::uint8_t>(*value));
    }
  }
}

void Compiler::StartPattern(const std::vector<std::string>& words, int line) {
  if (words.size() != 2) Fail(line, "write pattern N");
  std::optional<int> number = ParseDecimal(words[1]);
  if (!number) Fail(line, "'" + words[1] + "' is not a pattern number");
  if (*number >= static_cast<int>(kMaxPatterns)) {
    Fail(line, "pattern number " + words[1] + " out of range 0..49");
  }
  // try_emplace finds a duplicate without replacing it, so the message can name the first header's
  // line.
  auto [it, fresh] = patterns_.try_emplace(*number);
  if (!fresh) {
    Fail(line, "pattern " + words[1] + " is defined twice (first at line " +
                   std::to_string(it->second.line) + ")");
  }
  it->second.line = line;
  // Value-initialized entries would be 0 and so name slot 0; -1 is what marks a row with no
  // expectation.
  for (auto& row : it->second.expects) row.fill(-1);
  pattern_ = &it->second;
  context_ = Context::kPattern;
}

void Compiler::StartTail(const std::vector<std::string>& words, int line) {
  if (tail_line_ != 0) {
    std::string reason = "a second tail (the first is at line ";
    reason += std::to_string(tail_line_);
    reason += ")";
    Fail(line, reason);
  }
  tail_line_ = line;
  context_ = Context::kTail;
  // Bytes may stand on the tail line itself and on the lines that follow it.
  TailBytes(words, 1, line);
}

void Compiler::TailBytes(const std::vector<std::string>& words, std::size_t from, int line) {
  for (std::size_t i = from; i < words.size(); ++i) {
    std::optional<int> value = ParseHex(words[i], 2);
    if (!value) {
      std::string reason = "'";
      reason += words[i];
      reason += "' is not a hex byte";
      Fail(line, reason);
    }
    // The tail alone is capped at the largest module file; Assemble checks the whole size later.
    if (tail_.size() == kMaxModuleFileBytes) Fail(line, "the tail is longer than any module file");
    tail_.push_back(static_cast<std::uint8_t>(*value));
  }
}

void Compiler::Row(std::string_view text, int line) {
  Pattern& pattern = *pattern_;
  // Rows are numbered by count, so a 65th row is refused.
  if (pattern.rows == kRows) Fail(line, "a pattern holds at most 64 rows");
  const std::size_t row = pattern.rows;

  // Optional row number "NN:".
  std::size_t lead = text.find_first_not_of(" \t");
  std::size_t colon = text.find(':');
  // A row number is read only when the line's first non-blank character is a digit and a ':'
  // follows; "05:" must then equal the row's index.
  if (lead != std::string_view::npos && std::isdigit(static_cast<unsigned char>(text[lead])) &&
      colon != std::string_view::npos) {
    std::optional<int> number = ParseDecimal(text.substr(lead, colon - lead));
    if (!number) Fail(line, "a row starts with its number and ':'");
    if (*number != static_cast<int>(row)) {
      Fail(line, "row numbered " + std::to_string(*number) + " is row " + std::to_string(row));
    }
    text.remove_prefix(colon + 1);
  }

  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = text.find('|', start);
    // With no more bars, substr with npos takes the rest of the line.
    cells.push_back(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  // Eight bars make nine cells. A trailing bar adds an empty tenth cell and is refused here.
  if (cells.size() != kChannels) {
    Fail(line, "a row has 9 cells separated by '|', this one has " + std::to_string(cells.size()));
  }
  for (std::size_t c = 0; c < kChannels; ++c) {
    Cell(cells[c], line, static_cast<int>(c), &pattern.bytes[hsc::CellInPattern(row, c)],
         &pattern.expects[row][c]);
  }
  pattern.row_lines[row] = line;
  ++pattern.rows;
}

void Compiler::Cell(std::string_view text, int line, int channel, std::uint8_t* cell,
                    int* expects) {
  std::vector<std::string> words = SplitWords(text);
  const std::string where = "channel " + std::to_string(channel) + ": ";
  if (words.empty()) Fail(line, where + "empty cell (write --- for no note)");
  const std::string& first = words[0];
  std::size_t at = 1;
  // A raw cell gives the note byte in its high two digits and the effect byte in its low two:
  // $9105 gives 91h and 05h.
  if (first[0] == '$') {
    std::optional<int> raw = ParseHex(std::string_view(first).substr(1), 4);
    if (!raw) Fail(line, where + "'" + first + "' is not a raw cell $HHHH");
    if (words.size() > 1) Fail(line, where + "a raw cell stands alone");
    cell[0] = static_cast<std::uint8_t>(*raw >> 8);
    cell[1] = static_cast<std::uint8_t>(*raw & 0xFF);
    return;
  }
  if (first[0] == '@') {
    std::string name = first.substr(1);
    int slot;
    // A number names a slot whether or not an instrument was defined there; a name must be in
    // names_.
    if (std::optional<int> number = ParseDecimal(name)) {
      if (*number >= static_cast<int>(kInstruments)) {
        Fail(line, where + "instrument number " + name + " out of range 0..127");
      }
      slot = *number;
    } else {
      auto it = names_.find(name);
      if (it == names_.end()) Fail(line, where + "unknown instrument '" + name + "'");
      slot = it->second;
    }
    if (words.size() > 1) Fail(line, where + "an instrument change takes no effect");
    // The instrument change flag goes in the note byte and the slot in the effect byte.
    cell[0] = kInstrumentChange;
    cell[1] = static_cast<std::uint8_t>(slot);
    return;
  }
  if (first == "---") {
    // "---" and "off" take no instrument word, so a word without '=' after them reaches Effect and
    // is refused.
    cell[0] = 0;
  } else if (first == "off") {
    cell[0] = kNoteOff;
  } else {
    std::optional<std::uint8_t> note = ParseNote(first);
    if (!note) Fail(line, where + "unknown note '" + first + "'");
    cell[0] = *note;
    // A word after a note that has no '=' is an instrument name. It writes no byte and only sets
    // what CheckInstruments expects the channel to hold.
    if (at < words.size() && words[at].find('=') == std::string::npos) {
      auto it = names_.find(words[at]);
      if (it == names_.end()) Fail(line, where + "unknown instrument '" + words[at] + "'");
      *expects = it->second;
      ++at;
    }
  }
  // The effect byte is 0 unless an effect word follows.
  cell[1] = 0;
  if (at < words.size()) {
    cell[1] = Effect(words[at], line);
    ++at;
  }
  // A cell holds at most one effect.
  if (at < words.size()) Fail(line, where + "'" + words[at] + "' is one word too many");
}

std::uint8_t Compiler::Effect(std::string_view word, int line) {
  std::size_t eq = word.find('=');
  if (eq == std::string_view::npos) Fail(line, "unknown effect '" + std::string(word) + "'");
  std::string key(word.substr(0, eq));
  std::string text(word.substr(eq + 1));
  // fx=HH is taken as the raw effect byte, unchecked.
  if (key == "fx") {
    std::optional<int> value = ParseHex(text, 2);
    if (!value) Fail(line, "fx=" + text + " is not a hex byte");
    return static_cast<std::uint8_t>(*value);
  }
  std::optional<int> value = ParseDecimal(text);
  if (!value) Fail(line, "'" + text + "' is not a number");
  if (key == "up" || key == "down") {
    if (*value < 1 || *value > 15) Fail(line, key + "=" + text + " out of range 1..15");
    return hsc::Effect(key == "up" ? hsc::kSlideUp : hsc::kSlideDown, *value);
  }
  if (key == "fb") {
    if (*value > 7) Fail(line, "fb=" + text + " out of range 0..7");
    return hsc::Effect(hsc::kFeedback, *value);
  }
  if (key == "att" || key == "catt" || key == "matt") {
    // The value is stored divided by 4: att=20 becomes 5, while att=22 and att=64 are refused.
    if (*value > 60 || *value % 4 != 0) {
      Fail(line, key + "=" + text + " out of range: a multiple of 4 from 0 to 60");
    }
    const hsc::Command command = key == "att"    ? hsc::kInstrumentVolume
                                 : key == "catt" ? hsc::kCarrierVolume
                                                 : hsc::kModulatorVolume;
    return hsc::Effect(command, *value / 4);
  }
  // Every known key has returned above, so reaching this line means an unknown key.
  Fail(line, "unknown effect '" + key + "'");
}

// Faults of the source as a whole are reported at its first line.
void Compiler::Assemble() {
  if (order_line_ == 0) Fail(1, "no order list");
  // A source that gives its tail describes a file byte for byte, which may hold no pattern.
  if (patterns_.empty() && tail_line_ == 0) Fail(1, "no patterns");
  // Patterns are numbered densely, so the count is the highest number plus one.
  const int count = patterns_.empty() ? 0 : patterns_.rbegin()->first + 1;
  for (int p = 0; p < count; ++p) {
    if (!patterns_.count(p)) {
      // upper_bound(p) always finds a pattern, since count - 1 is a key above p. Patterns 0 and 2
      // report pattern 1 as missing at pattern 2's header.
      Fail(patterns_.upper_bound(p)->second.line,
           "pattern " + std::to_string(p) + " is missing (patterns are numbered from 0 on)");
    }
  }
  for (std::size_t i = 0; i < order_.size(); ++i) {
    // Raw entries and entries that are no pattern numbers are left unchecked.
    if (!order_raw_[i] && hsc::IsPatternEntry(order_[i]) && !patterns_.count(order_[i])) {
      Fail(order_line_, "order position " + std::to_string(i) + " names pattern " +
                            std::to_string(order_[i]) + ", which is not defined");
    }
  }
  const std::size_t body = kPatternOffset + static_cast<std::size_t>(count) * kPatternBytes;
  // Without a tail statement the module ends in kTrailerBytes zero bytes; with one, the tail's
  // bytes replace them.
  const std::size_t size = body + (tail_line_ != 0 ? tail_.size() : kTrailerBytes);
  if (size > kMaxModuleFileBytes) {
    std::string reason = "the module would be ";
    reason += std::to_string(size);
    reason += " bytes; no module file is larger than ";
    reason += std::to_string(kMaxModuleFileBytes);
    Fail(tail_line_, reason);
  }
  // Starting from zeros leaves undefined instrument slots, unwritten pattern rows and the default
  // trailer all zero.
  module_.assign(size, 0);
  std::copy(tail_.begin(), tail_.end(), module_.begin() + static_cast<std::ptrdiff_t>(body));
  for (std::size_t i = 0; i < kInstruments; ++i) {
    std::copy(instruments_[i].begin(), instruments_[i].end(),
              module_.begin() + static_cast<std::ptrdiff_t>(i * kInstrumentBytes));
  }
  for (std::size_t i = 0; i < kOrderEntries; ++i) {
    // Entries past the given ones are filled with kOrderEnd.
    module_[kOrderOffset + i] = i < order_.size() ? order_[i] : kOrderEnd;
  }
  for (const auto& [number, pattern] : patterns_) {
    const std::size_t start = hsc::PatternStart(static_cast<std::size_t>(number));
    std::copy(pattern.bytes.begin(), pattern.bytes.end(),
              module_.begin() + static_cast<std::ptrdiff_t>(start));
  }
}

std::string Compiler::InstrumentName(int slot) const {
  // Every started instrument has a name, so only a slot reached by number alone falls through to
  // "instrument N".
  for (const auto& [name, number] : names_) {
    if (number == slot) return name;
  }
  return "instrument " + std::to_string(slot);
}

// Plays the order list as the player does, following only which instrument each channel holds.
void Compiler::CheckInstruments() {
  // kNone means the channel has loaded nothing yet. kUnknown means it may hold anything, which any
  // note accepts.
  constexpr int kNone = -1, kUnknown = -2;
  std::set<std::pair<int, std::array<int, kChannels>>> seen;
  std::array<int, kChannels> held;
  held.fill(kNone);
  std::set<int> reached;
  int position = 0;
  // Jump entries never enter `seen`, so a loop made only of jumps is bounded by this step count
  // alone.
  for (int steps = 0; steps < 100000; ++steps) {
    // Running past the last entry wraps to the start of the order list.
    if (position >= static_cast<int>(kOrderEntries)) position = 0;
    const std::uint8_t entry = module_[kOrderOffset + static_cast<std::size_t>(position)];
    if (!hsc::IsPatternEntry(entry)) {
      // An entry that names no pattern moves the walk to the position OrderTarget gives.
      position = hsc::OrderTarget(entry);
      continue;
    }
    // The same position with the same held instruments plays out the same way again, so the walk
    // ends on the first repeat.
    if (!seen.insert({position, held}).second) break;
    if (patterns_.count(entry)) {
      reached.insert(entry);
      PlayPattern(entry, held, position);
    } else {
      held.fill(kUnknown);  // a raw entry naming a pattern the source does not hold
    }
    ++position;
  }
  // Patterns the walk never reaches are checked from an unknown state, so only their own
  // instrument changes can make a note fail.
  for (const auto& [number, pattern] : patterns_) {
    if (reached.count(number)) continue;
    held.fill(kUnknown);
    PlayPattern(number, held, -1);
  }
}

void Compiler::PlayPattern(int number, std::array<int, kChannels>& held, int position) {
  const Pattern& pattern = patterns_.at(number);
  for (std::size_t row = 0; row < kRows; ++row) {
    for (std::size_t c = 0; c < kChannels; ++c) {
      const std::uint8_t* cell = &pattern.bytes[hsc::CellInPattern(row, c)];
      if (cell[0] & kInstrumentChange) {
        // An instrument change names the slot in its effect byte; a slot out of range counts as no
        // instrument.
        held[c] = cell[1] < kInstruments ? cell[1] : -1;
        continue;
      }
      const int expected = pattern.expects[row][c];
      // The check is skipped when the row expects nothing, when the channel holds the expected
      // instrument, or when the channel's instrument is unknown.
      if (expected < 0 || held[c] == expected || held[c] == -2) continue;
      const std::string when =
          position >= 0 ? " when order position " + std::to_string(position) + " plays it" : "";
      if (held[c] == -1) {
        Fail(pattern.row_lines[row], "channel " + std::to_string(c) + " has no instrument" + when +
                                         ": load " + InstrumentName(expected) + " with @" +
                                         InstrumentName(expected) + " first");
      }
      Fail(pattern.row_lines[row], "channel " + std::to_string(c) + " holds " +
                                       InstrumentName(held[c]) + ", not " +
                                       InstrumentName(expected) + when);
    }
    // Pattern break and position jump end the pattern early; the order walk does not follow
    // jumps, so a source relying on them is checked up to the jump only.
    for (std::size_t c = 0; c < kChannels; ++c) {
      const std::uint8_t* cell = &pattern.bytes[hsc::CellInPattern(row, c)];
      if (!(cell[0] & kInstrumentChange) && hsc::EndsPattern(cell[1])) return;
    }
  }
}

}  // namespace

// A fresh Compiler for each call, so no names, slots or patterns carry over between sources.
CompileResult Compile(std::string_view source) { return Compiler().Run(source); }

// Expects a note byte from 1 on: 50 gives k = 49, semitone 1 and octave 4, so "C#4".
std::string NoteName(std::uint8_t note) {
  const int k = note - 1;
  return std::string(kSemitoneNames[static_cast<std::size_t>(k % 12)]) + std::to_string(k / 12);
}

}  // namespace tunec
