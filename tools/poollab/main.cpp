// poollab: the organism lab. Reads, tests and traces single genomes, counts a saved pool and draws
// the gene bank's family tree, with the engine poolsim runs.
#include <iostream>

#include "tools/poollab/lab_main.h"

int main(int argc, char** argv) { return poolsim::poollab::LabMain(argc, argv, std::cout, std::cerr); }
