// Texture pages whose PNG images decode on worker threads after the load:
// each page's texture id exists at once (its size comes from the image
// header) and the pixels are waited for only when something first needs them.
#pragma once

#include <cstdint>
#include <string>

// Page number `page` of the package, a PNG image, decoding in the
// background; -1 when its header cannot be read or its size does not fit a
// texture, so the caller takes the ordinary path (which says why). The image
// stays in place until the decodes are stopped; with giveBack its bytes go
// back to the system once the page no longer needs them (its pixels
// decoded, or its refusal said), and read as zeros from then on.
int GR_Page_Create_From_PNG(const uint8_t* image, int length, int page, bool giveBack);

// Main thread: waits for the page's pixels (decoding them here when no
// worker has started yet) and makes its device texture. A page that could
// not be decoded logs what the ordinary decode logs, names its page number
// (and those of the pages sharing its image) with the reason and is marked
// failed.
void GR_Page_Finish(int id);

// Page number `page` of the package has the same image as the page decoding
// as `id`, and shares its texture: it is named too if that image fails.
void GR_Page_Share(int id, int page);

// The console's line (the terminal's too) for page number `page` that gets
// no texture; refusal as the decoder gives it ("as BMP (...)"), or empty.
void GR_Page_SayRefused(int page, const std::string& refusal);

// Main thread: drops one page's decode (the texture is being freed).
void GR_Page_Drop(int id);

// Stops every decode (those running end at their next rows) and waits for
// them; pages not finished are marked failed. At the game's end and before
// the package's image bytes go. The decoder threads stay for the next load.
void GR_Page_StopAll();

// Pages still waiting for their pixels.
int GR_Page_PendingCount();

// Decoder threads started so far: made with the first page, kept for the
// process and ended at its exit.
int GR_Page_WorkerCount();

// Tests: while held, workers take no new page, so a page is first needed
// before its decode starts.
void GR_Page_HoldWorkers(bool hold);
