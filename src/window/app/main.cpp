/*
 * Hands the arguments to RunProgram, whose result becomes the exit status.
 */
#include "window/app/mod_main.h"

int main(int argc, char* argv[]) { return sectorsmith::RunProgram(argc, argv); }
