#pragma once
// The user's data folder, where the per-user bank cache lives.
//
// On this platform the user's application-support folder is $XDG_DATA_HOME when
// it is set to an absolute path, else ~/.local/share, where ~ is $HOME when it is
// absolute, else the home folder of the password database.

#include <string>
#include <sys/types.h>

namespace halvo::platform {

// The user's data folder without a trailing slash; empty when none can be found.
// Nothing is created.
std::string userDataFolder();

// Makes sure path is a folder, creating every missing component with mode
// (the existing ones are left as they are). path must be absolute. True when path
// is a folder afterwards (following links, as any caller opening it would).
bool ensureFolderTree(const std::string& path, mode_t mode);

}  // namespace halvo::platform
