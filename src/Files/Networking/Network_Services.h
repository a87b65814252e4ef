// Services of the game sockets that start-up and shutdown call, until the
// socket layer exists.
#pragma once

// Empties the socket table and registers the network built-ins.
void InitNetworkingFunctions();
// Closes all socket slots.
void Network_Shutdown();
