/*
 * Passes the unmodified arguments to Larkspire_Main, whose result becomes the process's exit
 * status.
 */
#include "Win32/LarkspireM.h"

int main(int argc, char** argv) { return Larkspire_Main(argc, argv); }
