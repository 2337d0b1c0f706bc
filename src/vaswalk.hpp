// The operations of the page-map tool besides its entry point.
#pragma once

#include "platform.hpp"

#include <cstdint>

std::uint32_t parse_process_id(const wchar_t* text);

[[noreturn]] void fatal_error(DWORD code, const wchar_t* file, int line);

void dump_page_map(HANDLE process, LPVOID lower, LPVOID upper);
