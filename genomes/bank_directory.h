// Reading a gene bank's directories: the one listing that banking, bankreport and the lab all take,
// so that each visits the length directories and genotype files in the same order. Each applies its
// own rule of which names count on top of it.
//
// Shared with bankreport, which links nothing of the engine.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace poolsim::genomes {

enum class BankEntryKind { directory, regularFile };

// The names of the directory's entries of the kind (symbolic links followed) that begin with
// prefix, in ascending byte order, so that the order is the same on every file system. error tells
// why the directory could not be opened or read on; the names read before that are listed.
std::vector<std::string> ListBankEntries(const std::string& directory, const std::string& prefix, BankEntryKind kind,
                                         std::error_code& error);

}  // namespace poolsim::genomes
