// The message, prompt, login and file-name dialogs of the interaction family,
// in their blocking and asynchronous forms, and the family's message stubs.
#pragma once

// Registers the routines in their place in the interaction family.
void InitDialogFunctions();
