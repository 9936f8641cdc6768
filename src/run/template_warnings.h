// The template warnings: after a run that wrote the pages, what in the
// operator's templates ZELHEAD.DAT and ZELFOOT.DAT does not reach the page
// as he wrote it. The templates are read by text-item reading
// (server/item_reader.h), so a comma splits a line and is lost, a double
// quote at the start of a line takes everything up to the next one into one
// page line, LF line ends without CR join the lines, and a Ctrl-Z ends the
// template. The warnings read the templates without raising an error.
#ifndef ZELSTAT_RUN_TEMPLATE_WARNINGS_H_
#define ZELSTAT_RUN_TEMPLATE_WARNINGS_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/folder.h"

namespace zelstat {

// The warnings about the template `name` holding `bytes`, each without the
// "zelstat: " in front.
std::vector<std::string> TemplateWarnings(std::string_view name, std::string_view bytes);

// Writes the warnings of both templates of the directory as notes.
void WarnAboutTemplates(const Folder& folder, std::ostream& notes);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_TEMPLATE_WARNINGS_H_
