/*
 * Hands control to run(), which ends the process itself through _Exit.
 */
#include "lib/host.hpp"

int main(int argc, char** argv) { orvalix::host::run(argc, argv); }
