/*
 * Finds what the reading of a page template would lose or change and words a warning for each
 * kind. WarnAboutTemplates fetches the header and the footer, and TemplateWarnings looks first at
 * the raw bytes for a Ctrl-Z and bare LF line ends, then at the items an ItemReader takes from
 * them. The reader reports byte offsets, which LineAt turns into line numbers.
 */
#include "run/template_warnings.h"

#include <algorithm>
#include <optional>

#include "base/file_io.h"
#include "base/server_files.h"
#include "run/notes.h"
#include "server/item_reader.h"

namespace zelstat {

namespace {

// "line 3", "lines 3 and 9", "lines 3, 9, 12 and 4 more".
std::string LineList(const std::vector<size_t>& lines) {
  // `lines` needs at least one entry, as both callers make sure. Five lines give the first three
  // and "2 more".
  constexpr size_t kShown = 3;
  std::vector<std::string> items;
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) items.push_back(std::to_string(lines[i]));
  if (lines.size() > kShown) items.push_back(std::to_string(lines.size() - kShown) + " more");
  return (lines.size() == 1 ? "line " : "lines ") + Listed(items);
}

// The line (from 1) of the byte at `at`, counting on from `line` at byte
// `from`; `from` moves to `at`.
size_t LineAt(std::string_view bytes, size_t at, size_t& from, size_t& line) {
  // Counts only the stretch since the last call, so `at` must not lie before `from`: std::count
  // needs a forward range.
  line += static_cast<size_t>(std::count(bytes.begin() + from, bytes.begin() + at, '\n'));
  from = at;
  return line;
}

}  // namespace

std::vector<std::string> TemplateWarnings(std::string_view name, std::string_view bytes) {
  std::vector<std::string> warnings;
  const std::string file(name);
  const size_t z = bytes.find('\x1a');
  if (z != std::string_view::npos) {
    const size_t line = 1 + static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + z, '\n'));
    warnings.push_back(file + " holds a Ctrl-Z (byte 26) on line " + std::to_string(line) +
                       ", where zelstat stops reading it");
  }
  // Only the text before a Ctrl-Z matters here; without one, `z` is npos and substr takes
  // everything. A single CR is enough to hold this warning back.
  if (bytes.substr(0, z).find('\r') == std::string_view::npos &&
      bytes.substr(0, z).find('\n') != std::string_view::npos) {
    warnings.push_back(file +
                       " has LF line ends without CR, so its lines reach the page joined into "
                       "one: save it with CR LF line ends");
    // Leaves out the comma and quote checks, but still returns a Ctrl-Z warning found above.
    return warnings;
  }
  // The items as the page's reading takes them: the lines of their commas
  // and of their leading double quotes.
  std::vector<size_t> comma_lines, quote_lines;
  // Line numbers arrive in rising order, so comparing with the last entry is enough to list a line
  // once, however many commas it holds.
  auto note = [](std::vector<size_t>& lines, size_t line) {
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  };
  ItemReader in(bytes, file);
  size_t from = 0, line = 1;
  for (std::string item; !in.AtEnd() && in.TryRead(item);) {
    const ItemReader::ItemPlace& place = in.last_place();
    // The quote is noted before the comma because an item starts before the comma that ends it.
    // Both calls share `from` and `line`, which may only move forward.
    if (place.quoted) note(quote_lines, LineAt(bytes, place.start, from, line));
    if (place.comma != std::string_view::npos)
      note(comma_lines, LineAt(bytes, place.comma, from, line));
  }
  if (!comma_lines.empty())
    warnings.push_back(file + " " + LineList(comma_lines) +
                       (comma_lines.size() == 1 ? " holds" : " hold") +
                       " a comma, which splits the line on the page and is lost: write &#44; "
                       "instead, or move CSS and scripts into files of their own");
  if (!quote_lines.empty())
    warnings.push_back(file + " " + LineList(quote_lines) +
                       (quote_lines.size() == 1 ? " begins" : " begin") +
                       " with a double quote, which is lost with the next one, and the text "
                       "between them becomes one page line: start the line with something "
                       "else");
  return warnings;
}

void WarnAboutTemplates(const Folder& folder, std::ostream& notes) {
  for (const char* name : {kHeaderTemplate, kFooterTemplate}) {
    if (!folder.Exists(name)) continue;
    const std::optional<std::string> bytes = ReadFileQuietly(folder.dir() / folder.Spelling(name));
    // A template that cannot be read is passed over without a note, and the other one is still
    // looked at.
    if (!bytes) continue;
    for (const std::string& warning : TemplateWarnings(folder.Spelling(name), *bytes))
      notes << kNotePrefix << "warning: " << warning << "\n";
  }
}

}  // namespace zelstat
