// The family folders as Linux and macOS build them; only their Documents folder differs.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

// The value of an environment variable that names a folder; an empty value names none, as it would put
// the family folder at the file-system root.
std::optional<std::string> FolderFromEnv(const char* name);

// The family folder under the Documents folder, when there is one, then under each environment folder.
std::vector<std::string> FamilyFolders(const std::optional<std::string>& documents);

}  // namespace platform
