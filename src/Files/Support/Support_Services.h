// Support-library steps of start-up, until their units provide them.
#pragma once

// Remembers the table of images compiled into the program.
void EmbeddedImages_Set();
