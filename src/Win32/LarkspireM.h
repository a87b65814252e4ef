// Process entry: start-up, the outer run loop and shutdown.
#pragma once

int Larkspire_Main(int argc, char** argv);
