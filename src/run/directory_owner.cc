/*
 * Turns a process started as root into the directory's owner, or stops it. BecomeOwnerOf reports
 * one of three outcomes: a switch, which leaves a note; neither a switch nor a failure, which
 * passes in silence; or a failure, raised as a Refusal with the command to use instead.
 */
#include "run/directory_owner.h"

#include <string>

#include "base/error.h"
#include "base/platform.h"
#include "run/advice.h"
#include "run/notes.h"

namespace zelstat {

void RunAsDirectoryOwner(const std::filesystem::path& dir, std::ostream& notes) {
  const OwnerSwitch owner = BecomeOwnerOf(dir);
  if (owner.switched) {
    notes << kNotePrefix << "started as root in " << ShownPath(dir) << ", which belongs to "
          << owner.user << ": zelstat went on as " << owner.user << " (group " << owner.group
          << "), as its systemd unit runs it, so that every file it wrote is " << owner.user
          << "'s\n";
    return;
  }
  if (!owner.failure) return;
  // A user or group without a name ("uid 1001") is given by its number.
  auto id = [](const std::string& name) {
    // For "uid 1001" the space is at 3, so the text from 4 on, "1001", goes to setpriv; a name
    // without a space is passed whole.
    return name.find(' ') == std::string::npos ? name : name.substr(name.find(' ') + 1);
  };
  const std::string command = "setpriv --reuid=" + id(owner.user) + " --regid=" + id(owner.group) +
                              " --init-groups zelstat";
  throw Refusal("Could not run as the owner of this directory!",
                "started as root in " + ShownPath(dir) + ", which belongs to " + owner.user +
                    ", zelstat could not become " + owner.user + " (" + owner.failure.message() +
                    "), and nothing was changed: run it as " + owner.user + " (" + command +
                    ") or through its systemd unit");
}

}  // namespace zelstat
