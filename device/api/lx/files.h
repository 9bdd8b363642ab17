// The platform's file calls: files, folders, searches, attributes and file mapping over device paths.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/base.h"
#include "lx/errors.h"

// The u suffix keeps these unsigned, since 0x80000000 does not fit a signed 32-bit int. They are
// separate bits to be joined with |: read and write together give 0xC0000000.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

// These are consecutive numbers, not bits, so pass exactly one: CREATE_NEW | CREATE_ALWAYS would
// be 3, which is OPEN_EXISTING.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_INROM 0x00000040
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_ROMMODULE 0x00002000

// Shares the dwFlagsAndAttributes argument with the FILE_ATTRIBUTE_* values. Those stay within the
// low 16 bits and these within the high 16, so one DWORD carries both.
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// The same bits can be the low half of a real position beyond 4 GB, such as 0x1FFFFFFFF, so this
// value alone does not prove a failure there.
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
// Has all bits set, so compare with it before testing single attributes; otherwise a failed query
// looks like a directory, read-only and hidden at once.
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)

#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif

// Protections for CreateFileMappingW, not interchangeable with the FILE_MAP_* access of
// MapViewOfFile: PAGE_READONLY has the value of FILE_MAP_WRITE, and PAGE_READWRITE that of
// FILE_MAP_READ. The compiler accepts a mix-up, as both arguments are DWORDs.
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

#ifndef LX_HAVE_OVERLAPPED
#define LX_HAVE_OVERLAPPED
// Accepted for the signatures only: the device does no overlapped input and output.
typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
#endif

// The handheld's layout of a search result: no reserved fields and no short name, but an object id.
typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // The size is split into two halves; widen the high one to 64 bits before shifting it by 32.
    // High 1 and low 0x10 make 4294967312 bytes.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAW LPWIN32_FIND_DATA;

// The first enumerator, 0, selects WIN32_FILE_ATTRIBUTE_DATA; the second only marks the end of the
// range.
typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

// Failure is reported as INVALID_HANDLE_VALUE, not null, so a plain null test misses it.
LX_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// The handheld's open for a file that will be mapped; the same as CreateFileW here.
LX_API HANDLE CreateFileForMappingW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                    LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                    DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Reaching the end of the file is a success with a count of 0, so a read loop must check the count
// as well as the result.
LX_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped);
LX_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// With a high part given, both halves form one signed 64-bit distance: moving back by 1 needs low
// -1 and high -1.
LX_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod);
LX_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// Cuts or extends the file at the current file pointer, so call SetFilePointer first.
LX_API BOOL SetEndOfFile(HANDLE hFile);
LX_API BOOL FlushFileBuffers(HANDLE hFile);
LX_API BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime);
LX_API BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime);

// hFile INVALID_HANDLE_VALUE makes a mapping of memory only; a named one is shared by name.
LX_API HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect,
                                 DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
LX_API LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
LX_API BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
LX_API BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush);

LX_API BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
LX_API BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
LX_API BOOL DeleteFileW(LPCWSTR lpFileName);
LX_API BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
LX_API BOOL RemoveDirectoryW(LPCWSTR lpPathName);
LX_API DWORD GetFileAttributesW(LPCWSTR lpFileName);
LX_API BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
LX_API BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                 LPVOID lpFileInformation);

// The first match is already in lpFindFileData on return; use it before calling FindNextFileW, or
// it is lost. Failure gives INVALID_HANDLE_VALUE, and a search handle is closed with FindClose,
// not CloseHandle.
LX_API HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
LX_API BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
LX_API BOOL FindClose(HANDLE hFindFile);

LX_API DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

// These macros replace the bare name wherever it appears, so a class method called CreateFile or
// DeleteFile is renamed too; its declaration and its callers must then all see this header.
#define CreateFile CreateFileW
#define CreateFileForMapping CreateFileForMappingW
#define CreateFileMapping CreateFileMappingW
#define CopyFile CopyFileW
#define MoveFile MoveFileW
#define DeleteFile DeleteFileW
#define CreateDirectory CreateDirectoryW
#define RemoveDirectory RemoveDirectoryW
#define GetFileAttributes GetFileAttributesW
#define SetFileAttributes SetFileAttributesW
#define GetFileAttributesEx GetFileAttributesExW
#define FindFirstFile FindFirstFileW
#define FindNextFile FindNextFileW
#define GetTempPath GetTempPathW
