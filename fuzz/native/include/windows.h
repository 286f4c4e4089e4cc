// The few Win32 declarations the archive and decode libraries use, so that their parsers
// build natively (with the sanitizers) for fuzzing. Files are real files, text conversions
// go through iconv, CNG fails, and the rest does what little the code here asks of it.
// wchar_t is 32 bits here; the conversions still count in UTF-16 units as Windows does.
#pragma once

#include <pthread.h>
#include <time.h>
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using BOOL = int;
using UINT = unsigned int;
using INT = int;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using UCHAR = unsigned char;
using PUCHAR = unsigned char*;
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using LPCVOID = const void*;
using SIZE_T = size_t;
using LPARAM = intptr_t;
using LPDWORD = DWORD*;
using LPBOOL = BOOL*;
using HANDLE = void*;
using HMODULE = struct HINSTANCE__*;
using HKEY = struct HKEY__*;
using HFONT = struct HFONT__*;
using HBRUSH = struct HBRUSH__*;
using HBITMAP = struct HBITMAP__*;
using HICON = struct HICON__*;
using HGDIOBJ = void*;
using NTSTATUS = LONG;
using HRESULT = LONG;

#ifndef TRUE
// Defined only when no earlier header has defined TRUE, so another definition stands; FALSE is
// assumed to come with it.
#define TRUE 1
#define FALSE 0
#endif
#define WINAPI

// The struct halves overlay QuadPart, which matches only on a little-endian host: QuadPart
// 0x100000002 reads as LowPart 2 and HighPart 1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};
// A 64-bit count split in two; the whole value is dwHighDateTime << 32 | dwLowDateTime.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
// Only the fields that callers read matter; the file size is nFileSizeHigh << 32 | nFileSizeLow,
// so a 5 GiB file has high 1 and low 0x40000000.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard };
// Slim locks and condition variables, over the POSIX ones.
#define INFINITE 0xFFFFFFFFu
// Has no init call, so every lock must start from SRWLOCK_INIT. Only exclusive acquire and release
// exist, so readers serialise like writers.
struct SRWLOCK {
    pthread_mutex_t mutex;
};
#define SRWLOCK_INIT {PTHREAD_MUTEX_INITIALIZER}
// Like SRWLOCK, it must start from CONDITION_VARIABLE_INIT, and it may only be waited on with the
// mutex of an SRWLOCK the caller holds.
struct CONDITION_VARIABLE {
    pthread_cond_t cond;
};
#define CONDITION_VARIABLE_INIT {PTHREAD_COND_INITIALIZER}
inline void AcquireSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_lock(&lock->mutex); }
inline void ReleaseSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_unlock(&lock->mutex); }
// The caller must hold the lock, which is held again on return. The flags argument is ignored. The
// result is TRUE when woken and FALSE on timeout or any pthread error. As with the Win32 call, a
// TRUE may be spurious, so callers recheck their condition in a loop.
inline BOOL SleepConditionVariableSRW(CONDITION_VARIABLE* cv, SRWLOCK* lock, DWORD ms, ULONG) {
    if (ms == INFINITE) return pthread_cond_wait(&cv->cond, &lock->mutex) == 0;
    // pthread_cond_timedwait takes an absolute deadline on CLOCK_REALTIME, so the relative ms are
    // added to the current wall time.
    timespec at{};
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += ms / 1000;
    at.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Both nanosecond parts are below 1e9, so one carry suffices. For example, 700000000 ns now
    // plus ms 1500 gives 1200000000, which becomes one more second and 200000000 ns.
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(&cv->cond, &lock->mutex, &at) == 0;
}
// Wakes at most one waiter; the next one wakes all of them.
inline void WakeConditionVariable(CONDITION_VARIABLE* cv) { pthread_cond_signal(&cv->cond); }
inline void WakeAllConditionVariable(CONDITION_VARIABLE* cv) { pthread_cond_broadcast(&cv->cond); }
// Mirrors the Win32 layout so that callers can fill and read it; CodePageName holds MAX_PATH wide
// characters.
struct CPINFOEXW {
    UINT MaxCharSize;
    BYTE DefaultChar[2];
    BYTE LeadByte[12];
    WCHAR UnicodeDefaultChar;
    UINT CodePage;
    WCHAR CodePageName[260];
};
// Left incomplete: callers can only pass a pointer to it, in practice nullptr.
struct SECURITY_ATTRIBUTES;
// Only the offset of a positioned read is honoured.
struct OVERLAPPED {
    // The default member initializers mean a declared OVERLAPPED starts zeroed. The read position
    // is OffsetHigh << 32 | Offset.
    uintptr_t Internal = 0;
    uintptr_t InternalHigh = 0;
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
    HANDLE hEvent = nullptr;
};

// An all-ones pointer, distinct from nullptr. CreateFileW reports failure with this value, so its
// result must be compared with it and not with null.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// 0xFFFFFFFF cannot be a real attribute set, so it serves as the failure value of
// GetFileAttributesW.
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define DELETE 0x00010000u
#define FILE_SHARE_READ 1u
#define FILE_SHARE_WRITE 2u
#define FILE_SHARE_DELETE 4u
// These are creation dispositions for CreateFileW and are exclusive values, not flags; 1 to 4 must
// not be ORed together.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
// The method argument of SetFilePointerEx chooses whether its offset counts from the start, the
// current position or the end.
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define MOVEFILE_REPLACE_EXISTING 1u
#define MOVEFILE_WRITE_THROUGH 8u
// These are the values that callers compare with GetLastError. They use the Win32 numbering, so
// code that tests a specific error behaves the same on both platforms.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define MAXDWORD 0xFFFFFFFFu
#define ERROR_ACCESS_DENIED 5u
#define ERROR_FILE_INVALID 1006u
#define ERROR_DISK_FULL 112u
#define ERROR_HANDLE_DISK_FULL 39u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_WRITE_FAULT 29u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_LOCK_VIOLATION 33u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_HANDLE_EOF 38u
#define ERROR_INVALID_NAME 123u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_BAD_PATHNAME 161u
#define ERROR_DIRECTORY 267u
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x100u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x1000u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x200u
#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_MACCP 2u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 8u
#define WC_ERR_INVALID_CHARS 0x80u
#define MAX_PATH 260
#define LOCALE_NAME_INVARIANT L""
#define LCMAP_UPPERCASE 0x200u
#define PAGE_READONLY 2u
#define FILE_MAP_READ 4u

// Declared with the Win32 signatures so that the archive code compiles unchanged. A BOOL result is
// nonzero on success, and any cause of failure is read through GetLastError.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE template_file);
BOOL CloseHandle(HANDLE h);
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD want, LPDWORD got, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD want, LPDWORD done, OVERLAPPED* overlapped);
// The offset is passed by value as a LARGE_INTEGER, and the resulting position is written to now
// when now is not null.
BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER to, LARGE_INTEGER* now, DWORD method);
BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size);
HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect, DWORD size_high,
                          DWORD size_low, LPCWSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);
BOOL GetFileInformationByHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info);
DWORD GetFileAttributesW(LPCWSTR name);
DWORD GetFullPathNameW(LPCWSTR name, DWORD size, wchar_t* out, wchar_t** file_part);
DWORD FormatMessageW(DWORD flags, const void* source, DWORD id, DWORD language, wchar_t* out, DWORD size, void* args);
void* LocalFree(void* memory);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, void* info);
BOOL DeleteFileW(LPCWSTR name);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL CreateDirectoryW(LPCWSTR name, SECURITY_ATTRIBUTES* security);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
BOOL FindClose(HANDLE h);
LONG RegCloseKey(HKEY key);
BOOL FreeLibrary(HMODULE module);
BOOL DeleteObject(HGDIOBJ object);
BOOL DestroyIcon(HICON icon);
ULONGLONG GetTickCount64();
void GetSystemTimeAsFileTime(FILETIME* time);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
DWORD GetLastError();
void SetLastError(DWORD error);
void Sleep(DWORD ms);

// Both lengths are ints. In the Win32 contract an in_length of -1 means a null-terminated input,
// and an out_length of 0 asks only for the size needed.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR in, int in_length, LPWSTR out, int out_length);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR in, int in_length, LPSTR out, int out_length,
                        LPCSTR default_char, LPBOOL used_default);
BOOL IsValidCodePage(UINT code_page);
int LCMapStringEx(LPCWSTR locale, DWORD flags, LPCWSTR in, int in_length, LPWSTR out, int out_length,
                  void* version, void* reserved, LPARAM sort_handle);
BOOL GetCPInfoExW(UINT code_page, DWORD flags, CPINFOEXW* info);
