// File-name helpers. The existence tests report no errors: every failure is a false result.
#pragma once

#include <string>

namespace poolsim::common {

bool FileExists(const std::string& fileName);
bool CanCreate(const std::string& fileName);
std::string FileExtension(const std::string& fileName);
std::string BaseName(const std::string& fileName);
std::string StripDirectory(const std::string& fileName);

}  // namespace poolsim::common
