// Services of the Steam integration that shutdown calls, until it exists.
#pragma once

void Steam_Shutdown();
