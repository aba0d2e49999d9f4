// The banner compiler on any source. A banner it takes has its eleven rows in the fixed shape,
// lit dots only where the shape allows them, and compiles again to the same rows when drawn
// out as a source.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "tools/bannerc/bannerc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bannerc::Result banner = bannerc::Compile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!banner.ok) {
    FUZZ_CHECK(banner.rows.empty() && !banner.reason.empty());
    return 0;
  }
  std::string source = "; drawn again\n";
  std::size_t at = 0;
  for (int row = 1; row <= bannerc::kRowCount; ++row) {
    FUZZ_CHECK(at < banner.rows.size());
    const bannerc::RowShape shape = bannerc::ShapeOf(row);
    const std::size_t length = banner.rows[at++];
    FUZZ_CHECK(length == shape.length);
    FUZZ_CHECK(at + length <= banner.rows.size());
    source += "|";
    for (std::size_t column = 1; column <= length; ++column) {
      const auto dot = static_cast<char>(banner.rows[at++]);
      FUZZ_CHECK(dot == bannerc::kLitDot || dot == bannerc::kDarkDot);
      FUZZ_CHECK(dot == bannerc::kDarkDot || (column >= shape.first_dot && column <= shape.last_dot));
      source += dot;
    }
    source += "|\n";
  }
  FUZZ_CHECK(at == banner.rows.size());
  const bannerc::Result again = bannerc::Compile(source);
  FUZZ_CHECK(again.ok && again.rows == banner.rows);
  return 0;
}
