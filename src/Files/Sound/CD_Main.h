// CD audio: each operation sends its command strings to the "cdaudio"
// device of the media control interface and reads the answers. The drive
// behind that device is replaceable (Mci_SetCdDrive); without one every
// presence test fails and the operations answer 0.
#pragma once

void CD_Init();
int CD_Present();
int CD_Number();
int CD_Playing();
int CD_Paused();
int CD_Track();
int CD_Length();
int CD_TrackLength(int track);
int CD_Position();
int CD_TrackPosition();
void CD_Play(int first, int last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int ms);
void CD_SetTrackPosition(int ms);
void CD_OpenDoor();
void CD_CloseDoor();
