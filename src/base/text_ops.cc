#include "base/text_ops.h"

namespace zelstat {

std::string_view Columns(std::string_view text, size_t first, size_t last) {
  if (first < 1) first = 1;
  if (first > text.size() || last < first) return {};
  return text.substr(first - 1, last - first + 1);
}

}  // namespace zelstat
