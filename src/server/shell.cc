#include "server/shell.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"

namespace zelstat {

namespace {

std::vector<std::string> Words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

void Complain(std::string_view command_line, const std::string& why) {
  std::cerr << "zelstat: " << command_line << ": " << why << "\n";
}

// "dir /b *.* > name": the bare names of the directory's entries, one per
// line, the listing file itself included (it exists before the listing is
// made, as with any redirection). Raises the error of a failed write.
std::string ListDirectory(Folder& folder, const std::string& target) {
  auto out = CreateFile(folder, target);
  const std::string listing = folder.ListingText(kLineEnd);
  out->Write(listing);
  out->Close();
  return listing;
}

}  // namespace

void RunCommand(Folder& folder, std::string_view command_line) {
  RunCommandForOutput(folder, command_line);
}

std::string RunCommandForOutput(Folder& folder, std::string_view command_line) {
  if (command_line.size() > kMaxCommandLine) throw RunError(kIllegalFunctionCall, "command line");
  const std::vector<std::string> w = Words(command_line);
  if (w.size() == 5 && UpperCase(w[0]) == "DIR" && UpperCase(w[1]) == "/B" && w[2] == "*.*" &&
      w[3] == ">")
    return ListDirectory(folder, w[4]);
  try {
    if (w.size() == 2 && UpperCase(w[0]) == "DEL") {
      if (!folder.RemoveIfExists(w[1])) Complain(command_line, "File not found");
    } else if (w.size() == 5 && UpperCase(w[0]) == "IF" && UpperCase(w[1]) == "EXIST" &&
               UpperCase(w[3]) == "DEL" && UpperCase(w[2]) == UpperCase(w[4])) {
      folder.RemoveIfExists(w[4]);
    } else if (!w.empty()) {
      Complain(command_line, "Bad command or file name");
    }
  } catch (const RunError& error) {
    Complain(command_line, error.what());
  }
  return {};
}

}  // namespace zelstat
