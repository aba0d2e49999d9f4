#include "tools/bannerc/bannerc.h"

#include <string>
#include <utility>

namespace bannerc {

namespace {

constexpr int kLastNameRow = 5;
constexpr int kGapRow = 6;
constexpr RowShape kNameRow{53, 13, 53};
constexpr RowShape kEmptyRow{53, 0, 0};
constexpr RowShape kNumberRow{69, 1, 68};

Result Fail(int line, std::string reason) {
  Result result;
  result.line = line;
  result.reason = std::move(reason);
  return result;
}

std::string RowName(int row) { return "row " + std::to_string(row); }

// The rows that share a row's width, for a report.
std::string GroupName(int row) { return row <= kGapRow ? "rows 1 to 6" : "rows 7 to 11"; }

// Checks one row's characters against its shape; an empty reason when it fits.
std::string CheckRow(int row, std::string_view dots) {
  for (std::size_t i = 0; i < dots.size(); ++i) {
    if (dots[i] != kLitDot && dots[i] != kDarkDot) {
      return RowName(row) + ", column " + std::to_string(i + 1) + ": mark '" + std::string(1, dots[i]) +
             "' is neither a lit dot '1' nor a space";
    }
  }
  const RowShape shape = ShapeOf(row);
  if (dots.size() != shape.length) {
    return RowName(row) + " is " + std::to_string(dots.size()) + " wide; " + GroupName(row) + " are " +
           std::to_string(shape.length) + " wide";
  }
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const std::size_t column = i + 1;
    if (dots[i] != kLitDot || (column >= shape.first_dot && column <= shape.last_dot)) continue;
    if (row == kGapRow) return RowName(row) + " must be spaces only, but column " + std::to_string(column) + " is lit";
    return RowName(row) + ", column " + std::to_string(column) + ": lit dot outside columns " +
           std::to_string(shape.first_dot) + " to " + std::to_string(shape.last_dot);
  }
  return {};
}

}  // namespace

RowShape ShapeOf(int row) {
  if (row <= kLastNameRow) return kNameRow;
  if (row == kGapRow) return kEmptyRow;
  return kNumberRow;
}

Result Compile(std::string_view source) {
  Result result;
  int rows = 0;
  int line_number = 0;
  std::size_t at = 0;
  while (at < source.size()) {
    std::size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;

    if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
      return Fail(line_number, "expected a row between two bars, |...|, or a comment starting with ';'");
    }
    if (++rows > kRowCount) {
      return Fail(line_number, "row " + std::to_string(rows) + ": the banner has only " +
                                   std::to_string(kRowCount) + " rows");
    }
    const std::string_view dots = line.substr(1, line.size() - 2);
    if (std::string reason = CheckRow(rows, dots); !reason.empty()) return Fail(line_number, reason);
    result.rows.push_back(static_cast<std::uint8_t>(dots.size()));
    result.rows.insert(result.rows.end(), dots.begin(), dots.end());
  }
  if (rows < kRowCount) {
    return Fail(line_number, std::to_string(rows) + " rows; the banner needs " + std::to_string(kRowCount));
  }
  result.ok = true;
  return result;
}

}  // namespace bannerc
