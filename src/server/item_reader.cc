#include "server/item_reader.h"

#include "base/error.h"

namespace zelstat {

namespace {
constexpr char kCtrlZ = 26;
}

ItemReader::ItemReader(std::string_view bytes, std::string name)
    : bytes_(bytes), name_(std::move(name)) {
  const size_t z = bytes_.find(kCtrlZ);
  end_ = z == std::string_view::npos ? bytes_.size() : z;
}

std::string ItemReader::Read() {
  std::string item;
  if (!TryRead(item)) throw RunError(kInputPastEnd, name_);
  return item;
}

bool ItemReader::TryRead(std::string& item) {
  item.clear();
  while (pos_ < end_ && bytes_[pos_] == ' ') ++pos_;
  if (pos_ >= end_) return false;
  last_ = ItemPlace{pos_, bytes_[pos_] == '"', std::string_view::npos};

  // Consumes a line end at pos_: a CR and the LF directly after it.
  auto consume_cr = [this] {
    ++pos_;
    if (pos_ < end_ && bytes_[pos_] == '\n') ++pos_;
  };

  char c = bytes_[pos_];
  if (c == '\r') {
    consume_cr();
    return true;
  }
  if (c == ',') {
    last_.comma = pos_++;
    return true;
  }

  if (c == '"') {
    ++pos_;
    while (pos_ < end_ && bytes_[pos_] != '"') {
      if (bytes_[pos_] != '\0') item += bytes_[pos_];
      ++pos_;
    }
    if (pos_ < end_) ++pos_;  // the closing quote
    while (pos_ < end_ && bytes_[pos_] == ' ') ++pos_;
    if (pos_ < end_) {
      if (bytes_[pos_] == ',')
        last_.comma = pos_++;
      else if (bytes_[pos_] == '\r')
        consume_cr();
    }
    return true;
  }

  // Unquoted: up to a comma or a CR. LFs are dropped without ending the
  // item, and so is a CR that directly follows dropped LFs.
  bool after_lf = false;
  while (pos_ < end_) {
    // The ordinary bytes up to the next one that ends, breaks or is dropped
    // from the item, taken at once.
    size_t run = pos_;
    while (run < end_ && bytes_[run] != ',' && bytes_[run] != '\n' && bytes_[run] != '\r' &&
           bytes_[run] != '\0')
      ++run;
    if (run > pos_) {
      item.append(bytes_.data() + pos_, run - pos_);
      after_lf = false;
      pos_ = run;
      continue;
    }
    c = bytes_[pos_];
    if (c == ',') {
      last_.comma = pos_++;
      break;
    }
    if (c == '\n') {
      after_lf = true;
      ++pos_;
      continue;
    }
    if (c == '\r') {
      if (after_lf) {
        after_lf = false;
        ++pos_;
        continue;
      }
      consume_cr();
      break;
    }
    after_lf = false;
    if (c != '\0') item += c;
    ++pos_;
  }
  size_t start = 0;
  while (start < item.size() && item[start] == '\t') ++start;
  size_t stop = item.size();
  while (stop > start && item[stop - 1] == ' ') --stop;
  item.erase(stop);
  item.erase(0, start);
  return true;
}

}  // namespace zelstat
