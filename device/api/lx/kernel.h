// Threads, processes, synchronisation, time and process memory of the device.
#pragma once

#include "lx/base.h"
#include "lx/errors.h"

#define INFINITE 0xFFFFFFFFu
// A wait for one of several objects returns this base plus the index. With at most 64 handles,
// signalled results span 0 to 63 and abandoned ones 0x80 to 0xBF, so the ranges do not meet.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_FAILED 0xFFFFFFFFu
// A thread or process that exits with code 259 looks as if it were still running; wait on its
// handle to be certain.
#define STILL_ACTIVE 0x00000103u
#define MAXIMUM_WAIT_OBJECTS 64

// The new thread does not run until ResumeThread is called, which leaves time to store its handle
// or finish its data.
#define CREATE_SUSPENDED 0x00000004u

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef DWORD (*PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

typedef struct _PROCESS_INFORMATION {
    // The caller owns both handles and closes each with CloseHandle; closing them does not end the
    // process.
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

// Clock
LX_API DWORD GetTickCount(void);
LX_API void Sleep(DWORD dwMilliseconds);

// Threads and processes
LX_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpsa, SIZE_T cbStack, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);
LX_API void ExitThread(DWORD dwExitCode);
LX_API BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
LX_API DWORD ResumeThread(HANDLE hThread);
LX_API HANDLE GetCurrentThread(void);
LX_API DWORD GetCurrentThreadId(void);
LX_API BOOL CreateProcessW(LPCWSTR pszImageName, LPCWSTR pszCmdLine, LPSECURITY_ATTRIBUTES psaProcess,
                           LPSECURITY_ATTRIBUTES psaThread, BOOL fInheritHandles, DWORD fdwCreate, LPVOID pvEnvironment,
                           LPCWSTR pszCurDir, LPSTARTUPINFOW psiStartInfo, LPPROCESS_INFORMATION pProcInfo);
#define CreateProcess CreateProcessW
LX_API void ExitProcess(UINT uExitCode);
LX_API BOOL TerminateProcess(HANDLE hProcess, DWORD uExitCode);
LX_API BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
LX_API HANDLE GetCurrentProcess(void);
LX_API DWORD GetCurrentProcessId(void);
LX_API HANDLE OpenProcess(DWORD fdwAccess, BOOL fInherit, DWORD IDProcess);
LX_API BOOL CloseHandle(HANDLE hObject);

// Synchronisation
LX_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName);
#define CreateEvent CreateEventW
LX_API BOOL SetEvent(HANDLE hEvent);
LX_API BOOL ResetEvent(HANDLE hEvent);
// Releases threads waiting at that moment and leaves the event reset, so a thread that begins its
// wait just afterwards misses it.
LX_API BOOL PulseEvent(HANDLE hEvent);
LX_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// With fWaitAll FALSE the lowest signalled index wins, so put the handle that matters most, such
// as a stop event, first.
LX_API DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL fWaitAll, DWORD dwMilliseconds);

// Process memory. A program's own module handle also names its process for these calls.
LX_API BOOL ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                              SIZE_T* lpNumberOfBytesRead);
LX_API BOOL WriteProcessMemory(HANDLE hProcess, LPVOID lpBaseAddress, LPCVOID lpBuffer, SIZE_T nSize,
                               SIZE_T* lpNumberOfBytesWritten);
// Returns the previous permissions; keep them to restore after the access.
LX_API DWORD SetProcPermissions(DWORD newperms);
LX_API DWORD GetCurrentPermissions(void);

// Local memory
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
// Fixed memory, so the returned handle is itself the pointer. Memory from LHND must go through
// LocalLock first.
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
LX_API HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Returns null on success and the handle itself on failure, the reverse of the usual test.
LX_API HLOCAL LocalFree(HLOCAL hMem);
LX_API SIZE_T LocalSize(HLOCAL hMem);
LX_API LPVOID LocalLock(HLOCAL hMem);
LX_API BOOL LocalUnlock(HLOCAL hMem);
