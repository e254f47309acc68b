/*
 * Program entry point, which passes the arguments to commandMain and returns its status.
 */
#include "commands.h"

int main(int argc, char** argv) { return desktop::commandMain(argc, argv); }
