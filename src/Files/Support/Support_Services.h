// Support-library steps of start-up, until their units provide them.
#pragma once

// Builds the CRC-32 table once.
void InitCRC32Table();
// Remembers the table of images compiled into the program.
void EmbeddedImages_Set();
