/*
 * Turns template files into page lines and escapes text for markup. Header and footer share one
 * loop that passes each item through a function: token expansion for the header, the item itself
 * for the footer. Expansion sees one item at a time, so a token split over two items stays as it
 * is. Template text never goes through the escaping, so its markup reaches the page intact.
 */
#include "pages/page_template.h"

#include "server/item_reader.h"
#include "server/number_text.h"

namespace zelstat {

namespace {

// ZEL plus three letters; a token of another length would never match.
constexpr size_t kTokenLength = 6;

// Writes every item of the template `name` as a page line, through `expand`.
template <class Expand>
void CopyTemplate(const Folder& folder, std::string_view name, FileWriter& page, Expand&& expand) {
  const std::string bytes = ReadWholeFile(folder, name);
  ItemReader in(bytes, folder.Spelling(name));
  while (!in.AtEnd()) page.WriteLine(expand(in.Read()));
}

}  // namespace

std::string ExpandHeaderItem(std::string_view item, const GameTotals& totals, const Clock& clock) {
  std::string out;
  out.reserve(item.size());
  size_t i = 0;
  while (i < item.size()) {
    const std::string_view here = item.substr(i, kTokenLength);
    if (here.size() == kTokenLength && here.compare(0, 3, "ZEL") == 0) {
      const std::string_view token = here.substr(3);
      std::string text;
      if (token == "UPD")
        text = UpdateStamp(clock());
      else if (token == "AXS")
        text = NumberText(totals.axis) + " ";
      else if (token == "ALS")
        text = NumberText(totals.allies) + " ";
      else if (token == "GAM")
        text = NumberText(totals.games) + " ";
      else if (token == "PLA")
        text = NumberText(totals.players) + " ";
      // No text means no known token: one byte is copied and the search resumes at the next, so
      // ZELZELGAM still has its ZELGAM replaced.
      if (!text.empty()) {
        out += text;
        i += kTokenLength;
        continue;
      }
    }
    out += item[i++];
  }
  return out;
}

void WriteHeader(const Folder& folder, FileWriter& page, const GameTotals& totals,
                 const Clock& clock) {
  CopyTemplate(folder, kHeaderTemplate, page,
               [&](const std::string& item) { return ExpandHeaderItem(item, totals, clock); });
}

void WriteFooter(const Folder& folder, FileWriter& page) {
  CopyTemplate(folder, kFooterTemplate, page, [](std::string item) { return item; });
}

void AppendEscaped(std::string& out, std::string_view text) {
  if (text.find_first_of("&<>\"") == std::string_view::npos) {
    out += text;
    return;
  }
  // Each input byte is looked at once, so the & of an added reference is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace zelstat
