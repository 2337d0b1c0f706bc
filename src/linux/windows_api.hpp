// The calls of the Windows API that the program makes, given on Linux.
//
// Only what the program calls lives here, declared as Windows declares it
// and implemented over /proc and the C library (windows_api.cpp). Error
// codes are errno values and their texts the C library's.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using WCHAR = wchar_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using HANDLE = void*;
using HLOCAL = void*;
using HGLOBAL = void*;
using SIZE_T = std::size_t;
using DWORD_PTR = std::uintptr_t;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD HEAP_ZERO_MEMORY = 0x08;

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_FREE = 0x10000;
constexpr DWORD MEM_PRIVATE = 0x20000;
constexpr DWORD MEM_MAPPED = 0x40000;
constexpr DWORD MEM_IMAGE = 0x1000000;

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
constexpr DWORD PAGE_EXECUTE_WRITECOPY = 0x80;
constexpr DWORD PAGE_GUARD = 0x100;
constexpr DWORD PAGE_NOCACHE = 0x200;
constexpr DWORD PAGE_WRITECOMBINE = 0x400;

constexpr DWORD CT_CTYPE1 = 0x0001;
constexpr WORD C1_SPACE = 0x0008;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD LANG_USER_DEFAULT = 0x0400;

// As a DWORD, -11 wraps to 0xFFFFFFF5. GetStdHandle turns it into descriptor 1 and gives the
// descriptor plus one, so that no standard handle is null.
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// The code for a write that failed without a code of its own.
constexpr DWORD ERROR_WRITE_FAULT = EIO;

// VirtualQueryEx rounds BaseAddress down to a page and counts RegionSize from there: with
// 4096-byte pages, a query at 0x2345 in a mapping from 0x1000 to 0x5000 gives base 0x2000, size
// 0x3000 and AllocationBase 0x1000. In a gap AllocationBase stays null and Type 0.
struct MEMORY_BASIC_INFORMATION {
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    WORD PartitionId;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};
using PMEMORY_BASIC_INFORMATION = MEMORY_BASIC_INFORMATION*;

// GetSystemInfo sets the page size, granularity, address bounds and processor count; the other
// fields keep what the caller had in them.
struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    // Inclusive: the end of user space minus one.
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

LPWSTR GetCommandLineW();
// Compares the pointer, not the text: a copy of the line fails with EINVAL. One GlobalFree
// releases vector and strings together.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
DWORD GetCurrentProcessId();
// The access and inheritance arguments are ignored; a thread's id other than its process's own
// gives ESRCH.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
BOOL CloseHandle(HANDLE hObject);
HGLOBAL GlobalFree(HGLOBAL hMem);
// Reads errno, so call it before anything else can overwrite the code.
DWORD GetLastError();
BOOL GetStringTypeW(DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc, LPWORD lpCharType);
// lpBuffer is really the address of an LPWSTR, which receives a block to release with LocalFree.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);
HLOCAL LocalFree(HLOCAL hMem);
// Ends through _exit: no atexit handler runs and no stdio buffer is flushed.
[[noreturn]] void ExitProcess(unsigned int uExitCode);

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
// An address below the last one queried rereads the map; ascending queries share one reading.
SIZE_T VirtualQueryEx(HANDLE hProcess, LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength);
// Fails with EINVAL until VirtualQueryEx has loaded the handle's map. When the result equals
// nSize, the text has no terminator.
DWORD GetMappedFileNameW(HANDLE hProcess, LPVOID lpv, LPWSTR lpFilename, DWORD nSize);

HANDLE GetStdHandle(DWORD nStdHandle);
BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode);
BOOL WriteConsoleW(HANDLE hConsoleOutput, const void* lpBuffer, DWORD nNumberOfCharsToWrite,
                   LPDWORD lpNumberOfCharsWritten, LPVOID lpReserved);
