/*
 * Hands the command line to PoolsimMain and returns its exit code.
 */
#include "app/poolsim_main.h"

int main(int argc, char** argv) { return poolsim::app::PoolsimMain(argc, argv); }
