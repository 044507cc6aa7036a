// poolsim --serve-runs: runs one after another in one process, each exactly as a poolsim program
// of its own would carry it out in its directory. A caller that runs many short runs (an island's
// epochs of a few thousand cycles) spends most of each on a program's start otherwise: loading the
// program and its libraries, and reading the whole gene bank afresh before banking finds anything.
// Here the program starts once, and what banking has read of a bank is kept from one run to the
// next under a name the caller gives (genomes/bank_memory.h watches every change to the bank made
// meanwhile, by whatever process, so it answers as a fresh read would).
//
// A request on standard input is a sequence of fields, each ended by a NUL byte:
//     COUNT DIRECTORY LOG MEMORY ARGUMENT_1 ... ARGUMENT_COUNT
// COUNT the number of arguments (the program's name not counted); DIRECTORY where the run runs, as
// if poolsim were started there; LOG the file, relative to it, that receives what the run writes on
// standard output and standard error (empty: nothing is kept); MEMORY the name under which banking's
// memory is kept for the next runs of the same bank (empty: a memory of this run alone). The answer
// on standard output is one line: the run's exit code, and after a space a message when the server
// itself could not carry the request out (no such directory, a log that cannot be written); exit
// code 2 then. Standard input is closed to the run itself. At most 8 memories are kept, the least
// recently used going first, and fewer when together they would hold more than the server's share
// of the user's file watches.
//
// The server ends at the end of its input, when a run ends with an exit code other than 0 (a
// failure may leave a memory of the bank that no run ever had), or after a run that SIGINT or
// SIGTERM ended as the Q key does; a caller that still has runs starts another. A request that
// cannot be read ends it with exit code 2.
#pragma once

#include <string>
#include <vector>

namespace poolsim::genomes {
class BankMemory;
}

namespace poolsim::app {

// One run: the arguments after the program's name, and the memory of the bank to use, or null for
// the run's own.
using ServedRun = int (*)(const std::vector<std::string>& arguments, genomes::BankMemory* bankMemory);

// Requests from requestFd, answers to answerFd, until the server ends; its exit code.
int ServeRuns(int requestFd, int answerFd, ServedRun run);

}  // namespace poolsim::app
