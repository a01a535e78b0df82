#include <windows.h>

// The library needs no initialisation: every reason gets success and nothing else happens.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
